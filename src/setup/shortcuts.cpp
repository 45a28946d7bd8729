#include "src/setup/shortcuts.h"

#include "src/os/log.h"
#include "src/setup/delete_with_retry.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/paths.h"

namespace vontrel::setup {

std::string shortcut_name() { return display_name() + ".lnk"; }

os::StatusResult<> create_shortcut(const fs::path& link, const fs::path& target) {
  return os::create_link(link, target, kShortcutDescription);
}

void remove_shortcut_if_ours(const fs::path& link, const fs::path& target) {
  auto current = os::read_link_target(link);
  if (!current) {
    os::log("collegamento " + os::to_utf8(link) + " non letto, lasciato: " + failure_message(current.error()));
    return;
  }
  if (!same_link_target(*current, target)) {
    os::log("collegamento " + os::to_utf8(link) + " lasciato: punta a " + os::to_utf8(*current));
    return;
  }
  // The shell may still hold a link it just read (for its icon, say), so the
  // delete is given the same patience as the product's files.
  if (auto r = delete_with_retry(link); !r)
    os::log("collegamento " + os::to_utf8(link) + " non eliminato, si prosegue: " + failure_message(r.error()));
  else
    os::log("collegamento eliminato: " + os::to_utf8(link));
}

}  // namespace vontrel::setup
