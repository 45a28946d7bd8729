#include "src/setup/identity.h"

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

}  // namespace vontrel::setup
