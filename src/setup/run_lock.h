// One install or removal at a time for this user. Two setups started
// together (a double-click twice, scripted installs side by side) would
// otherwise write the same files in turn; whoever runs a procedure holds the
// lock for the whole of it.
//
// And the hand-over of a removal: the uninstaller cannot delete the file it
// runs from, so it starts a copy of itself in the temporary folder, which
// tells it when it holds the lock and deletes uninstall.exe only once the
// uninstaller has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "src/os/os.h"

namespace vontrel::setup {

// How long a silent run waits for another run to end before it gives up: far
// longer than an install takes, short enough that a script is not stuck.
inline constexpr std::uint32_t kSilentRunWaitMs = 5 * 60 * 1000;

// How long the copy waits for the uninstaller that started it to end before
// it deletes uninstall.exe. The uninstaller ends as soon as it has heard the
// copy (or at once, for the window); this is for one that a busy machine
// keeps a while longer.
inline constexpr std::uint32_t kStarterEndWaitMs = 30 * 1000;

// The sentence for a lock that cannot be created or opened: one of its own
// for a name another account holds, which no wait ends.
std::string lock_failure_text(const os::Error& error);

// Takes the lock, named for the product's identity (the test identity has
// its own), waiting at most `wait_ms`; else the sentence the user reads.
// Once it is held, the uninstaller that started this process hears so. The
// log says how long the wait took, taken or not.
os::Checked<os::RunLock, std::string> claim_run(std::uint32_t wait_ms);

// The process id in the name of the uninstaller's copy,
// "Vontrel-Uninstall-{pid}.exe": the id of the uninstaller that made it.
// 0 for any other name.
std::uint32_t starter_id(const std::filesystem::path& running);

// Takes the hand-over the uninstaller left to this process, when `running` is
// its copy, out of the environment; for any other program it only clears it.
// Called first thing, before anything is started.
void take_handover(const std::filesystem::path& running);

// In the copy: waits, at most kStarterEndWaitMs, for the uninstaller that
// started it to end, and logs how that went. Nothing without a starter.
void await_starter_end();

}  // namespace vontrel::setup
