// The windowed way: the installer window and its event loop.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "src/os/os.h"

namespace vontrel::startup {

// Runs a function on a new thread with the given stack and waits for it;
// false when the thread could not start.
using ThreadRunner = std::function<bool(std::size_t stack_bytes, const std::function<void()>& fn)>;

// The exit code of a windowed run whose application context cannot be had.
inline constexpr int kExitNoContext = 101;

// Checks the application context (the page table) on a thread of its own
// with an 8 MiB stack. The error is the text the user reads after "Il
// contesto dell’applicazione non si è potuto costruire: ", never empty.
[[nodiscard]] os::Outcome check_page_files_on_thread(const ThreadRunner& run_on_thread = os::run_on_thread);

// Runs the installer window until it closes; the process's exit code.
[[nodiscard]] int run_windowed(const std::filesystem::path& running, const std::filesystem::path& folder, bool removing);

}  // namespace vontrel::startup
