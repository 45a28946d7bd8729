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

fs::path default_install_dir() {
  if (auto installed = read_installed()) return installed->location;
  auto local = os::environment("LOCALAPPDATA");
  fs::path base = local ? os::from_utf8(*local) : os::temp_directory();
  return base / os::from_utf8(display_name());
}

bool is_not_found(std::uint32_t code) {
  switch (code) {
    case os::kFileNotFound:
    case os::kPathNotFound:
    case os::kInvalidDrive:
    case os::kBadNetPath:
    case os::kBadNetName:
      return true;
    default:
      return false;
  }
}

Outcome check_not_in_use(const fs::path& file) {
  auto opened = os::File::open_existing_exclusive(file);
  if (opened || is_not_found(opened.error().code)) return {};
  return std::unexpected(failure_message(opened.error()));
}

Outcome check_not_running(const fs::path& dir) { return check_not_in_use(product_path(dir)); }

}  // namespace vontrel::setup
