// The Windows rules for a path's root, once, for every Windows path the
// program judges: an install folder from the command line or the registry,
// a folder an administrator names for the webview's runtime, a program to
// start. Plain text work, the same on both targets, so both test it; on
// either character type, since the registry and the command line give UTF-8
// and the Win32 calls take UTF-16.
#pragma once

#include <cstddef>
#include <string_view>

namespace vontrel::os {

template <class C>
constexpr bool is_windows_separator(C c) {
  return c == C('\\') || c == C('/');
}

// Where the component that starts at `from` ends (a separator or the end).
template <class C>
constexpr std::size_t windows_component_end(std::basic_string_view<C> p, std::size_t from) {
  while (from < p.size() && !is_windows_separator(p[from])) ++from;
  return from;
}

// "\\?\" and "\\.\" name the object as written; the system does not resolve them.
template <class C>
constexpr bool is_verbatim_windows_path(std::basic_string_view<C> p) {
  return p.size() >= 4 && p[0] == C('\\') && p[1] == C('\\') && (p[2] == C('?') || p[2] == C('.')) && p[3] == C('\\');
}

// The length of a path's root with its separator: 3 for "C:\", up to the
// share's separator for "\\server\share\", and the same behind "\\?\"
// ("\\?\C:\", "\\?\UNC\server\share\"); 2 for "C:" and "C:x" (relative to
// that drive's current folder), 1 for "\x" (the current drive's root), 0 for
// a relative path.
template <class C>
constexpr std::size_t windows_root_length(std::basic_string_view<C> p) {
  auto with_separator = [&](std::size_t n) { return n < p.size() && is_windows_separator(p[n]) ? n + 1 : n; };
  auto is_letter = [](C c) { return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z')); };
  if (is_verbatim_windows_path(p)) {
    const auto rest = p.substr(4);
    const bool unc = rest.size() >= 4 && (rest[0] | 0x20) == C('u') && (rest[1] | 0x20) == C('n') &&
                     (rest[2] | 0x20) == C('c') && rest[3] == C('\\');
    if (unc) {
      const std::size_t server = windows_component_end(p, 8);
      return with_separator(server < p.size() ? windows_component_end(p, server + 1) : server);
    }
    return with_separator(windows_component_end(p, 4));  // "C:", "Volume{…}", "pipe"
  }
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == C(':')) return with_separator(2);
  if (p.size() >= 2 && is_windows_separator(p[0]) && is_windows_separator(p[1])) {
    const std::size_t server = windows_component_end(p, 2);
    return with_separator(server < p.size() ? windows_component_end(p, server + 1) : server);
  }
  return !p.empty() && is_windows_separator(p[0]) ? 1 : 0;
}

// Whether a path names its place whatever the current folder: a drive letter,
// a colon and a separator; a server and a share ("\\server\share", either
// separator); or a verbatim or device path ("\\?\…", "\\.\…").
template <class C>
constexpr bool is_absolute_windows_path(std::basic_string_view<C> p) {
  if (is_verbatim_windows_path(p)) return p.size() > 4;
  const std::size_t root = windows_root_length(p);
  if (p.size() >= 2 && p[1] == C(':')) return root == 3;
  if (root < 2 || !is_windows_separator(p[1])) return false;
  // A server, then a share: both named.
  const std::size_t server = windows_component_end(p, 2);
  return server > 2 && server < p.size() && windows_component_end(p, server + 1) > server + 1;
}

inline bool is_absolute_windows_path(std::string_view p) { return is_absolute_windows_path<char>(p); }
inline bool is_absolute_windows_path(std::wstring_view p) { return is_absolute_windows_path<wchar_t>(p); }

}  // namespace vontrel::os
