#include <gtest/gtest.h>

#include "src/main/command_line.h"
#include "src/setup/paths.h"

namespace vontrel::startup {
namespace {

using setup::is_uninstaller_name;

TEST(CommandLine, MatchesSwitchesExactly) {
  struct Case {
    std::vector<std::string> args;
    bool silent, uninstall, no_desktop;
    std::optional<std::string> dir;
  } cases[] = {
      {{}, false, false, false, std::nullopt},
      {{"--silent", "--uninstall", "--no-desktop"}, true, true, true, std::nullopt},
      {{"--SILENT", "/uninstall", "-silent", "--dir=C:\\x"}, false, false, false, std::nullopt},
      {{"--no-desktop"}, false, false, true, std::nullopt},
      {{"--dir", "C:\\x"}, false, false, false, "C:\\x"},
      // The value after --dir is taken whatever it is, and still counts as a switch.
      {{"--dir", "--silent"}, true, false, false, "--silent"},
      {{"--silent", "--dir"}, true, false, false, std::nullopt},
      {{"--dir", "C:\\first", "--dir", "D:\\second"}, false, false, false, "C:\\first"},
      {{"x", "--dir", "relative\\path", "--uninstall"}, false, true, false, "relative\\path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.silent, c.silent);
    EXPECT_EQ(cl.uninstall, c.uninstall);
    EXPECT_EQ(cl.no_desktop, c.no_desktop);
    EXPECT_EQ(cl.dir, c.dir);
  }
}

TEST(CommandLine, AbsoluteWindowsPaths) {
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
  for (const auto& c : cases) EXPECT_EQ(setup::is_absolute_windows_path(c.path), c.absolute) << c.path;
}

TEST(CommandLine, UninstallerNameIgnoresAsciiCase) {
  EXPECT_TRUE(is_uninstaller_name("uninstall.exe"));
  EXPECT_TRUE(is_uninstaller_name("Uninstall.EXE"));
  EXPECT_FALSE(is_uninstaller_name("uninstall.exe.bak"));
  EXPECT_FALSE(is_uninstaller_name("uninstall"));
  EXPECT_FALSE(is_uninstaller_name("Vontrel-Uninstall-12.exe"));
}

}  // namespace
}  // namespace vontrel::startup
