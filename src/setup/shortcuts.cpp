#include "src/setup/shortcuts.h"

#include <algorithm>

#include "src/setup/setup.h"
#include "src/setup/uninstall.h"

namespace vontrel::setup {

std::string shortcut_name() { return display_name() + ".lnk"; }

os::StatusResult<> create_shortcut(const fs::path& link, const fs::path& target) {
  return os::create_shell_link(link, target, kShortcutDescription);
}

bool same_link_target(std::string_view a, std::string_view b) {
  // Both are UTF-8: folding only ASCII bytes and comparing the rest exactly
  // is the same as comparing characters, since no byte of a multi-byte
  // sequence is ASCII.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

void remove_shortcut_if_ours(const fs::path& link, const fs::path& target) {
  auto current = os::read_shell_link_target(link);
  // The shell may still hold a link it just read (for its icon, say), so the
  // delete is given the same patience as the product's files.
  if (current && same_link_target(*current, os::to_utf8(target))) (void)delete_with_retry(link);
}

}  // namespace vontrel::setup
