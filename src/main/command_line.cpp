#include "src/main/command_line.h"

#include <algorithm>

namespace vontrel::startup {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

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

bool is_absolute_windows_path(std::string_view p) {
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
  if (p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\')
    return true;
  // UNC: two separators, a server name, a separator, a share name.
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    std::string_view rest = p.substr(2);
    auto sep = std::find_if(rest.begin(), rest.end(), is_separator);
    if (sep == rest.begin() || sep == rest.end()) return false;
    auto share = std::next(sep);
    return share != rest.end() && !is_separator(*share);
  }
  return false;
}

bool is_uninstaller_name(std::string_view name) {
  constexpr std::string_view kName = "uninstall.exe";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace vontrel::startup
