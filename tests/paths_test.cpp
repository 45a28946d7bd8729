// The folder and name rules of the engine, on both targets: which paths
// Windows takes as absolute, the uninstaller's name, and how two link targets
// compare.
#include <gtest/gtest.h>

#include "src/setup/paths.h"

namespace vontrel::setup {
namespace {

TEST(Paths, AbsoluteWindowsPaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Program Files\\Vontrel", true},
      {"d:/tools", true},
      {"D:\\", true},
      {"\\\\server\\share\\dir", true},
      {"//server/share", true},
      {"\\\\?\\C:\\x", true},
      {"\\\\.\\pipe\\x", true},
      {"C:", false},
      {"C:relative", false},
      {"\\foo", false},
      {"/foo", false},
      {"relative\\path", false},
      {"\\\\server", false},
      {"\\\\server\\", false},
      {"1:\\x", false},
      {"", false},
      {"--silent", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_absolute_windows_path(c.path), c.absolute) << c.path;
}

TEST(Paths, UninstallerNameIgnoresAsciiCase) {
  EXPECT_TRUE(is_uninstaller_name("uninstall.exe"));
  EXPECT_TRUE(is_uninstaller_name("Uninstall.EXE"));
  EXPECT_FALSE(is_uninstaller_name("uninstall.exe.bak"));
  EXPECT_FALSE(is_uninstaller_name("uninstall"));
  EXPECT_FALSE(is_uninstaller_name("Vontrel-Uninstall-12.exe"));
}

TEST(Paths, SameLinkTargetFoldsOnlyAscii) {
  EXPECT_TRUE(same_link_target("C:\\A\\b.EXE", "c:\\a\\B.exe"));
  EXPECT_FALSE(same_link_target("C:\\É", "C:\\é"));
  EXPECT_FALSE(same_link_target("C:\\a", "C:\\a\\"));
}

}  // namespace
}  // namespace vontrel::setup
