#include "src/setup/paths.h"

#include <algorithm>

#include "src/os/os.h"

namespace vontrel::setup {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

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

std::optional<std::filesystem::path> usable_folder(std::string_view text) {
  // Linux builds take their own absolute paths; the Windows rule is the product's.
  const bool absolute = os::kPosixPaths ? text.starts_with('/') : is_absolute_windows_path(text);
  if (!absolute) return std::nullopt;
  auto full = os::full_path(os::from_utf8(text));
  if (!full) return std::nullopt;
  return *full;
}

}  // namespace vontrel::setup
