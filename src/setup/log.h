// The run's log, kept when the command line asks for one with --log: one
// UTF-8 line per event, each with the local time and the process id, written
// as it happens so that a tool following the file, or an administrator
// reading it after a failure, sees every step that was taken. Without a log
// every call here does nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/os/os.h"

namespace vontrel::setup {

// Opens `file` for appending for the rest of the process.
os::Result<> open_log(const std::filesystem::path& file);
// Writes one line; line breaks inside `text` become blanks, so a line is
// always one event.
void log(std::string_view text);

// The sentence for a log file that cannot be opened, naming it.
std::string log_failure_text(const std::filesystem::path& file, const os::Error& error);

}  // namespace vontrel::setup
