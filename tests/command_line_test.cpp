#include <gtest/gtest.h>

#include "src/main/command_line.h"

namespace vontrel::startup {
namespace {

TEST(CommandLine, MatchesSwitchesExactly) {
  struct Case {
    std::vector<std::string> args;
    bool silent, uninstall, no_desktop;
    std::optional<std::string> dir;
    std::optional<std::string> log = std::nullopt;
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
      // A log file may be named relative to the working folder; a switch is no file name.
      {{"--log", "setup.log", "--silent"}, true, false, false, std::nullopt, "setup.log"},
      {{"--silent", "--log"}, true, false, false, std::nullopt, std::nullopt},
      {{"--log", "--silent"}, true, false, false, std::nullopt, std::nullopt},
      {{"--log", "--dir", "C:\\x"}, false, false, false, "C:\\x", std::nullopt},
      {{"--log=C:\\a.log", "--LOG", "b.log"}, false, false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.silent, c.silent);
    EXPECT_EQ(cl.uninstall, c.uninstall);
    EXPECT_EQ(cl.no_desktop, c.no_desktop);
    EXPECT_EQ(cl.dir, c.dir);
    EXPECT_EQ(cl.log, c.log);
  }
}

}  // namespace
}  // namespace vontrel::startup
