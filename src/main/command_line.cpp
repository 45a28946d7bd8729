#include "src/main/command_line.h"

#include <algorithm>

namespace vontrel::startup {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  auto has = [&](std::string_view s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  cl.silent = has("--silent");
  cl.uninstall = has("--uninstall");
  cl.no_desktop = has("--no-desktop");
  auto dir = std::find(args.begin(), args.end(), "--dir");
  if (dir != args.end() && std::next(dir) != args.end()) cl.dir = *std::next(dir);
  return cl;
}

}  // namespace vontrel::startup
