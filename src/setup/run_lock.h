// One install or removal at a time for this user. Two setups started
// together (a double-click twice, scripted installs side by side) would
// otherwise write the same files in turn; whoever runs a procedure holds the
// lock for the whole of it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "src/os/os.h"

namespace vontrel::setup {

// How long a silent run waits for another run to end before it gives up: far
// longer than an install takes, short enough that a script is not stuck.
inline constexpr std::uint32_t kSilentRunWaitMs = 5 * 60 * 1000;

// The name of the signal by which the uninstaller's copy, process `pid`,
// tells the process that started it that it holds the lock.
std::string handover_name(std::uint32_t pid);

// The sentence for a lock that cannot be created or opened.
std::string lock_failure_text(const os::Error& error);

// Takes the lock, named for the product's identity (the test identity has
// its own), waiting at most `wait_ms`; else the sentence the user reads.
os::Checked<os::RunLock, std::string> claim_run(std::uint32_t wait_ms);

}  // namespace vontrel::setup
