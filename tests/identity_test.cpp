#include <gtest/gtest.h>

#include "src/setup/identity.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

using test::ScopedEnv;

TEST(DisplayName, FollowsTheTestVariableOnEveryCall) {
  ScopedEnv unset(kTestVariable, std::nullopt);
  EXPECT_EQ(display_name(), "Vontrel");
  {
    ScopedEnv empty(kTestVariable, "");
    EXPECT_EQ(display_name(), "Vontrel Prova");
  }
  EXPECT_EQ(display_name(), "Vontrel");
  ScopedEnv set(kTestVariable, "1");
  EXPECT_EQ(display_name(), "Vontrel Prova");
}

TEST(DefaultInstallDir, UsesLocalAppDataOrTheTemporaryFolder) {
  ScopedEnv identity(kTestVariable, "1");
  test::TempDir local;
  {
    ScopedEnv env("LOCALAPPDATA", os::to_utf8(local.path()));
    EXPECT_EQ(default_install_dir().value(), local / "Vontrel Prova");
  }
  ScopedEnv env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(default_install_dir().value(), os::temp_directory().value() / "Vontrel Prova");
}

}  // namespace
}  // namespace vontrel::setup
