#include "src/setup/setup.h"
#include "src/setup/uninstall_entry.h"

#ifndef VONTREL_PRODUCT_WEBSITE
#define VONTREL_PRODUCT_WEBSITE "https://vontrel.example"
#endif

namespace vontrel::setup {

const char* product_website() { return VONTREL_PRODUCT_WEBSITE; }

bool test_identity() { return os::environment(kTestVariable).has_value(); }

std::string display_name() { return test_identity() ? kTestProductName : kProductName; }

fs::path product_path(const fs::path& dir) { return dir / os::from_utf8(kProductExe); }
fs::path product_new_path(const fs::path& dir) { return dir / os::from_utf8(kProductExeNew); }
fs::path uninstaller_path(const fs::path& dir) { return dir / os::from_utf8(kUninstallerExe); }
fs::path uninstaller_new_path(const fs::path& dir) { return dir / os::from_utf8(kUninstallerExeNew); }

os::Result<fs::path> default_install_dir() {
  if (auto installed = read_installed()) {
    log("cartella: " + os::to_utf8(installed->location) + " (dalla posizione registrata)");
    return installed->location;
  }
  const fs::path name = os::from_utf8(display_name());
  fs::path folder;
  if (auto local = os::environment("LOCALAPPDATA")) {
    folder = os::from_utf8(*local) / name;
  } else {
    auto temp = os::temp_directory();
    if (!temp) return std::unexpected(temp.error());
    folder = *temp / name;
  }
  log("cartella: " + os::to_utf8(folder) + " (predefinita)");
  return folder;
}

}  // namespace vontrel::setup
