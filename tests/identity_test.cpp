#include <gtest/gtest.h>

#include "src/setup/identity.h"
#include "src/setup/install_dir.h"
#include "src/setup/paths.h"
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
    EXPECT_EQ(choose_dir(std::nullopt).value().dir, local / "Vontrel Prova");
  }
  ScopedEnv env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(choose_dir(std::nullopt).value().dir, os::temp_directory().value() / "Vontrel Prova");
}

}  // namespace
}  // namespace vontrel::setup
