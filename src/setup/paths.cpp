#include "src/setup/paths.h"

#include <algorithm>
#include <vector>

#include "src/os/os.h"
#include "src/os/windows_path.h"
#include "src/setup/identity.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Linux builds take their own absolute paths; the Windows rule is the product's.
bool is_absolute_path_text(std::string_view text) {
  return os::kPosixPaths ? text.starts_with('/') : os::is_absolute_windows_path(text);
}

namespace {

using os::is_windows_separator;

template <class C>
C ascii_lower(C c) { return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c; }

template <class C>
struct Components {
  int leading_separators = 0;  // 0, 1, or 2 for UNC-like roots
  std::vector<std::basic_string_view<C>> parts;
};

template <class C>
Components<C> split(std::basic_string_view<C> p) {
  Components<C> c;
  std::size_t i = 0;
  while (i < p.size() && is_windows_separator(p[i]) && c.leading_separators < 2) ++c.leading_separators, ++i;
  while (i < p.size()) {
    std::size_t j = i;
    while (j < p.size() && !is_windows_separator(p[j])) ++j;
    if (j > i) c.parts.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return c;
}

template <class C>
bool is_drive(std::basic_string_view<C> part) {
  return part.size() == 2 && part[1] == ':' && ascii_lower(part[0]) >= 'a' && ascii_lower(part[0]) <= 'z';
}

template <class C>
bool equal_folding_ascii(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](C x, C y) { return ascii_lower(x) == ascii_lower(y); });
}

using Units = std::basic_string_view<fs::path::value_type>;

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) { return equal_folding_ascii(a, b); }

bool is_uninstaller_name(std::string_view name) { return equal_ignoring_ascii_case(name, kUninstallerExe); }

bool is_product_folder_name(std::string_view name) { return equal_ignoring_ascii_case(name, "vontrel"); }

bool same_link_target(const fs::path& a, const fs::path& b) {
  return equal_folding_ascii(Units(a.native()), Units(b.native()));
}

bool same_folder(const fs::path& a, const fs::path& b) {
  auto x = split(Units(a.native())), y = split(Units(b.native()));
  if (x.leading_separators != y.leading_separators || x.parts.size() != y.parts.size()) return false;
  for (std::size_t i = 0; i < x.parts.size(); ++i) {
    if (i == 0 && x.leading_separators == 0 && is_drive(x.parts[0]) && is_drive(y.parts[0])) {
      if ((x.parts[0][0] | 0x20) != (y.parts[0][0] | 0x20)) return false;
    } else if (x.parts[i] != y.parts[i]) {
      return false;
    }
  }
  return true;
}

std::optional<fs::path> usable_dir(std::string_view text) {
  if (!is_absolute_path_text(text)) return std::nullopt;
  auto full = os::full_path(os::from_utf8(text));
  if (!full) return std::nullopt;
  return *full;
}

std::optional<fs::path> name_picked_dir(fs::path chosen) {
  // A folder dialog can hand back "C:\Apps\"; the name is the last real component.
  if (chosen.filename().empty() && chosen.has_relative_path()) chosen = chosen.parent_path();
  if (!chosen.has_relative_path() || !is_product_folder_name(os::to_utf8(chosen.filename())))
    chosen /= os::from_utf8("Vontrel");
  return usable_dir(os::to_wtf8(chosen));
}

}  // namespace vontrel::setup
