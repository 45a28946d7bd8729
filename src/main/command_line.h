// The command line: five switches, matched exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vontrel::startup {

struct CommandLine {
  bool silent = false;
  bool uninstall = false;
  bool no_desktop = false;
  // The argument after the first `--dir`, whatever it is.
  std::optional<std::string> dir;
  // The argument after the first `--log`, unless it is one of the switches:
  // "--log --silent" is a forgotten file name, not a log named "--silent".
  std::optional<std::string> log;
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// True when an argument holds a double quote, which no switch and no Windows
// path can: the sign that Windows read the line otherwise than it was meant.
bool holds_quote(const std::vector<std::string>& args);

// The arguments of a Windows command line, without the program's name, read
// by the system's rules (CommandLineToArgvW's) but for one form: a quoted
// value that ends in a backslash, as a package manager writes
// `--dir "<INSTALLPATH>"` for "C:\Apps\". The system takes that `\"` for
// a quote inside the value and runs on into the next arguments; here, inside
// quotes, backslashes followed by a quote and then a blank or the end of the
// line are the value's own, and the quote closes it.
std::vector<std::string> read_windows_command_line(std::string_view line);

}  // namespace vontrel::startup
