#include "src/main/command_line.h"

#include <algorithm>

namespace vontrel::startup {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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

bool is_uninstaller_name(std::string_view name) {
  constexpr std::string_view kName = "uninstall.exe";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace vontrel::startup
