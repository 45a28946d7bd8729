// The windowed way: the installer window and its event loop.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "src/main/surroundings.h"
#include "src/os/os.h"
#include "src/setup/outcome.h"

namespace vontrel::startup {

// The exit code of a windowed run whose application context cannot be had.
inline constexpr int kExitNoContext = 101;

// Checks the application context (the page table) on a thread of its own
// with an 8 MiB stack. The error is the text the user reads after "Il
// contesto dell’applicazione non si è potuto costruire: ", never empty.
[[nodiscard]] setup::Outcome check_page_files_on_thread(const ThreadRunner& run_on_thread = os::run_on_thread);

// Runs the installer window until it closes; the process's exit code. Every
// way it can end before its window opens leaves the log an outcome line.
[[nodiscard]] int run_windowed(const std::filesystem::path& running, const std::filesystem::path& folder, bool removing,
                               const Surroundings& surroundings);

}  // namespace vontrel::startup
