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

}  // namespace vontrel::startup
