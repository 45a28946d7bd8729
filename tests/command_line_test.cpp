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

// Each line as Windows reads it, but for a quoted value that ends in a
// backslash; the other rows are what CommandLineToArgvW gives.
TEST(CommandLine, AQuotedValueEndingInABackslashIsClosedByItsQuote) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      // A package manager's --dir "<INSTALLPATH>" for a folder written with its backslash.
      {R"("C:\p\setup.exe" --silent --dir "C:\Apps\" --log C:\x.log)",
       {"--silent", "--dir", R"(C:\Apps\)", "--log", R"(C:\x.log)"}},
      {R"(setup.exe --dir "C:\Apps\")", {"--dir", R"(C:\Apps\)"}},
      {R"(setup.exe --dir "\\server\share\" --silent)", {"--dir", R"(\\server\share\)", "--silent"}},
      {R"(setup.exe --log "C:\my logs\" --silent)", {"--log", R"(C:\my logs\)", "--silent"}},
      // Written as the rules want it, or with no backslash at the end: as Windows reads it.
      {R"(setup.exe --dir "C:\Apps\\" --silent)", {"--dir", R"(C:\Apps\)", "--silent"}},
      {R"(setup.exe --dir "C:\Program Files\Vontrel" --log "C:\my logs\x.log")",
       {"--dir", R"(C:\Program Files\Vontrel)", "--log", R"(C:\my logs\x.log)"}},
      // A quote inside a value, or one outside quotes, stays a quote.
      {R"(setup.exe --dir "C:\a\"b" --silent)", {"--dir", R"(C:\a"b)", "--silent"}},
      {R"(setup.exe --dir C:\Apps\" --silent)", {"--dir", R"(C:\Apps")", "--silent"}},
      {R"(p.exe "a\"" b)", {"a\"", "b"}},
      // The rest of the rules.
      {"p.exe\t--silent\t\t--dir\tC:\\x ", {"--silent", "--dir", "C:\\x"}},
      {R"(p.exe "a""b" c)", {"a\"b c"}},
      {R"(p.exe """a b""")", {"\"a", "b\""}},
      {R"(p.exe "")", {""}},
      {R"(p.exe a\\b \\\"c)", {R"(a\\b)", R"(\"c)"}},
      {R"("C:\a b\p.exe"x --silent)", {"x", "--silent"}},
      {R"(p.exe)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read_windows_command_line(c.line), c.args);
  }
}

}  // namespace
}  // namespace vontrel::startup
