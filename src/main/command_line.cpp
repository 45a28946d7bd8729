#include "src/main/command_line.h"

#include <algorithm>

namespace vontrel::startup {

bool is_switch(std::string_view arg) {
  for (std::string_view name : {"--silent", "--uninstall", "--no-desktop", "--dir", "--log"})
    if (arg == name) return true;
  return false;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  auto has = [&](std::string_view s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  cl.silent = has("--silent");
  cl.uninstall = has("--uninstall");
  cl.no_desktop = has("--no-desktop");
  auto dir = std::find(args.begin(), args.end(), "--dir");
  if (dir != args.end() && std::next(dir) != args.end()) cl.dir = *std::next(dir);
  auto log = std::find(args.begin(), args.end(), "--log");
  if (log != args.end() && std::next(log) != args.end() && !is_switch(*std::next(log))) cl.log = *std::next(log);
  return cl;
}

}  // namespace vontrel::startup
