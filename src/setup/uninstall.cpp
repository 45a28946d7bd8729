#include "src/setup/uninstall.h"

#include <algorithm>
#include <cctype>

#include "src/os/log.h"
#include "src/os/os.h"
#include "src/setup/delete_with_retry.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/in_use.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/shortcuts.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::setup {

Outcome uninstall(const fs::path& dir, bool purge, const Report& report) {
  if (auto r = check_not_running(dir); !r) return r;

  const fs::path product = product_path(dir);
  for (auto folder : {os::KnownFolder::programs, os::KnownFolder::desktop}) {
    if (auto location = os::known_folder(folder))
      remove_shortcut_if_ours(*location / os::from_utf8(shortcut_name()), product);
    else
      os::log("cartella dei collegamenti non trovata, si prosegue: " + failure_message(location.error()));
  }
  report(0.2);

  const fs::path uninstaller = uninstaller_path(dir);
  for (const fs::path& file : {product, uninstaller}) {
    // The uninstaller that started this copy runs from that file until it
    // ends, and Windows deletes no running program.
    if (file == uninstaller) await_starter_end();
    if (auto r = delete_with_retry(file); !r) return std::unexpected(failure_message(r.error()));
    os::log("eliminato: " + os::to_utf8(file));
  }
  report(0.6);

  // A folder that still holds the user's files stays.
  if (auto r = os::remove_empty_directory(dir); !r)
    os::log("cartella lasciata: " + os::to_utf8(dir) + " (" + os::os_error_text(r.error()) + ")");
  else
    os::log("cartella eliminata: " + os::to_utf8(dir));

  // A test removal never deletes the product's real settings.
  if (purge && !test_identity()) {
    for (const char* variable : {"APPDATA", "LOCALAPPDATA"}) {
      auto base = os::environment(variable);
      if (!base) continue;
      const fs::path settings = os::from_utf8(*base) / os::from_utf8(kProductIdentifier);
      if (auto r = os::remove_tree(settings); !r)
        os::log("impostazioni non eliminate, si prosegue: " + os::to_utf8(settings) + " (" + os::os_error_text(r.error()) + ")");
      else
        os::log("impostazioni eliminate: " + os::to_utf8(settings));
    }
  }

  remove_uninstall_entry(dir);
  report(1.0);
  return {};
}

void schedule_self_delete(const fs::path& exe) {
  auto temp = os::temp_directory();
  if (!temp || !exe.has_filename() || !same_folder(exe.parent_path(), *temp)) return;
  const std::string name = os::to_utf8(exe.filename());
  if (!name.starts_with(kUninstallCopyPrefix)) return;
  // Our copies are named with a process id; a name with any other character
  // could mean something to the shell that deletes it, so it is left alone.
  auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; };
  if (!std::all_of(name.begin(), name.end(), plain)) return;
  os::delete_after_exit(exe);
}

}  // namespace vontrel::setup
