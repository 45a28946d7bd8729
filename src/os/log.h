// The run's log, kept when the command line asks for one with --log: one
// UTF-8 line per event, each with the local time and the process id, written
// as it happens so that a tool following the file, or an administrator
// reading it after a failure, sees every step that was taken. Without a log
// every call here does nothing. It lives in the platform layer because every
// floor writes to it, the window's backends and the entry as much as the engine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/os/result.h"

namespace vontrel::os {

// Opens `file` for appending for the rest of the process.
Result<> open_log(const fs::path& file);
// Writes one line; line breaks inside `text` become blanks, so a line is
// always one event.
void log(std::string_view text);

// The sentence for a log file that cannot be opened, naming it.
std::string log_failure_text(const fs::path& file, const Error& error);

}  // namespace vontrel::os
