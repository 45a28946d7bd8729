// The program's start, in this process, with what it asks of the system
// played by the test: the account a token names, the running file's name, a
// window that cannot be made. What a run shows a person, what it logs last
// and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "src/main/startup.h"
#include "src/os/os.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/commands_fixture.h"
#include "tests/support/test_support.h"

namespace vontrel::startup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceAccountText =
    "Vontrel si installa per un utente: avvia il programma di installazione con l’account di chi lo userà, non "
    "come account di sistema.";
constexpr const char* kNoShell = "nessuna finestra in questa prova";

// A shell whose window cannot be made: the start hook fails inside its loop.
class ShellWithoutWindow : public host::test_fixture::FakeShell {
 public:
  setup::Outcome create_window(const host::WindowSettings&, host::WindowHandlers) override {
    return std::unexpected("la finestra non si crea");
  }
  int run(std::function<void()> start, std::function<void()> end) override {
    start();
    end();
    return exit_code.value_or(0);
  }
};

class StartupRun : public testing::Test {
 protected:
  // What one run showed and asked for.
  struct Seen {
    std::vector<std::string> boxes;
    std::string stderr_text;
    int shells = 0;
  };

  // The system as a user's desktop has it, but for a window: none can be
  // made here, so a run that gets that far ends in the start-up box.
  Surroundings played(Seen& seen, const std::vector<std::string>& args) {
    Surroundings s;
    std::string line = "\"vontrel-setup.exe\"";
    for (const auto& a : args) line += " " + a;
    s.command_line = [line] { return line; };
    s.token_facts = [] { return std::optional(os::TokenFacts{}); };
    s.write_stderr = [&seen](std::string_view text) { seen.stderr_text += text; };
    s.message_box = [&seen](const std::string& text, const std::string&, os::BoxStyle) {
      seen.boxes.push_back(text);
      return false;
    };
    s.ensure_webview_runtime = [] { return true; };
    s.create_shell = [&seen]() -> os::Checked<std::unique_ptr<host::Shell>, std::string> {
      ++seen.shells;
      return std::unexpected(kNoShell);
    };
    return s;
  }

  // The log's lines, each without its time and process id.
  static std::vector<std::string> log_lines(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(log));
    for (std::string line; std::getline(in, line);) {
      const auto pid_end = line.find("] ");
      lines.push_back(pid_end == std::string::npos ? line : line.substr(pid_end + 2));
    }
    return lines;
  }
  static bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  }
  // The last two lines of a run: its outcome, then its exit code.
  static void expect_ends_with(const std::vector<std::string>& lines, const std::string& outcome, int code) {
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "esito: " + outcome);
    EXPECT_EQ(lines.back(), "codice di uscita " + std::to_string(code));
  }

  test::UserFixture user;
  test::TempDir temp;
};

TEST_F(StartupRun, AServiceAccountChangesNothingAndSaysWhy) {
  const os::TokenFacts system{.elevated = true, .service_account = true};
  const os::TokenFacts person{.elevated = false, .service_account = false};
  const os::TokenFacts administrator{.elevated = true, .service_account = false};
  struct Case {
    const char* name;
    std::optional<os::TokenFacts> token;
    std::vector<std::string> args;  // the folder and the log follow
    bool named_uninstaller;
    bool refused;
  } cases[] = {
      {"system, windowed install", system, {}, false, true},
      {"system, windowed removal", system, {"--uninstall"}, false, true},
      {"system, silent install", system, {"--silent", "--no-desktop"}, false, true},
      {"system, silent removal", system, {"--uninstall", "--silent"}, false, true},
      // Refused before the copy is made: a copy would run as the same account.
      {"system, the uninstaller's relaunch", system, {"--silent"}, true, true},
      {"system, the uninstaller in a window", system, {}, true, true},
      {"a person's account", person, {}, false, false},
      {"a person's elevated account", administrator, {}, false, false},
      // Nothing says it is a service account: the user is not turned away.
      {"a token that cannot be read", std::nullopt, {}, false, false},
  };
  const fs::path temp_folder = os::temp_directory().value();
  const fs::path relaunch_copy = temp_folder / ("Vontrel-Uninstall-" + std::to_string(os::process_id()) + ".exe");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = temp / ("install-" + std::to_string(++n));
    fs::create_directories(dir);
    test::write_file(dir / "vontrel.exe", "the product before");
    test::write_file(dir / "uninstall.exe", "the uninstaller before");
    const fs::path log = temp / ("run-" + std::to_string(n) + ".log");
    std::error_code ec;
    fs::remove(relaunch_copy, ec);

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--dir", os::to_utf8(dir), "--log", os::to_utf8(log)});
    Seen seen;
    Surroundings s = played(seen, args);
    s.token_facts = [&c] { return c.token; };
    if (c.named_uninstaller) s.module_path = [&dir] { return os::Result<fs::path>(dir / "uninstall.exe"); };
    const int code = run(args, s);

    const auto lines = log_lines(log);
    if (c.refused) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(seen.stderr_text, std::string(kServiceAccountText) + "\n");
      EXPECT_TRUE(seen.boxes.empty()) << "no box: nobody sees a service account's desktop";
      EXPECT_EQ(seen.shells, 0);
      expect_ends_with(lines, kServiceAccountText, 1);
      EXPECT_EQ(test::read_file(dir / "vontrel.exe"), "the product before");
      EXPECT_EQ(test::read_file(dir / "uninstall.exe"), "the uninstaller before");
      EXPECT_FALSE(setup::read_installed().has_value()) << "no entry was written";
      EXPECT_FALSE(fs::exists(relaunch_copy)) << "no copy of the uninstaller was made";
    } else {
      EXPECT_EQ(seen.shells, 1) << "the run went on to its window";
      EXPECT_EQ(seen.stderr_text.find(kServiceAccountText), std::string::npos);
      EXPECT_FALSE(has_line_starting(lines, std::string("esito: ") + kServiceAccountText));
    }
  }
}

TEST_F(StartupRun, AWindowThatDoesNotStartEndsTheLogWithItsOutcome) {
  enum class Fails { runtime, context_thread, shell, window };
  struct Case {
    const char* name;
    Fails fails;
    bool removing;
    int code;
    std::optional<std::string> box;  // what the person reads, if a box
    std::string stderr_text;
    std::string outcome;  // the log's last word on it
  } cases[] = {
      // The runtime check has told the user already (its prompt or its failure box).
      {"no webview runtime", Fails::runtime, false, 1, std::nullopt, "",
       "WebView2 non è disponibile: la finestra non si apre"},
      {"the context's thread does not start", Fails::context_thread, false, 101, std::nullopt,
       "Il contesto dell’applicazione non si è potuto costruire: il thread che lo costruisce non è partito\n",
       "Il contesto dell’applicazione non si è potuto costruire: il thread che lo costruisce non è partito"},
      {"no shell, install", Fails::shell, false, 1, std::string("L’installazione non si è avviata: ") + kNoShell, "",
       std::string("L’installazione non si è avviata: ") + kNoShell},
      {"no shell, removal", Fails::shell, true, 1, std::string("La rimozione non si è avviata: ") + kNoShell, "",
       std::string("La rimozione non si è avviata: ") + kNoShell},
      {"no window, install", Fails::window, false, 1, "L’installazione non si è avviata: la finestra non si crea", "",
       "L’installazione non si è avviata: la finestra non si crea"},
      {"no window, removal", Fails::window, true, 1, "La rimozione non si è avviata: la finestra non si crea", "",
       "La rimozione non si è avviata: la finestra non si crea"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = temp / ("run-" + std::to_string(++n) + ".log");
    std::vector<std::string> args{"--dir", os::to_utf8(temp / "Vontrel"), "--log", os::to_utf8(log)};
    if (c.removing) args.push_back("--uninstall");
    Seen seen;
    Surroundings s = played(seen, args);
    if (c.fails == Fails::runtime) s.ensure_webview_runtime = [] { return false; };
    if (c.fails == Fails::context_thread)
      s.run_on_thread = [](std::size_t, const std::function<void()>&) { return false; };
    if (c.fails == Fails::window)
      s.create_shell = []() -> os::Checked<std::unique_ptr<host::Shell>, std::string> {
        return std::make_unique<ShellWithoutWindow>();
      };
    EXPECT_EQ(run(args, s), c.code);
    EXPECT_EQ(seen.boxes, c.box ? std::vector<std::string>{*c.box} : std::vector<std::string>{});
    EXPECT_EQ(seen.stderr_text, c.stderr_text);
    expect_ends_with(log_lines(log), c.outcome, c.code);
  }
}

// A --dir that cannot be used is passed over for the registered or the
// default folder, and the log says which value and why: without that line a
// removal of the registered install looks like it ignored the command line.
TEST_F(StartupRun, ADroppedFolderIsNamedInTheLog) {
  const fs::path log = temp / "run.log";
  for (std::string value : {"relativa\\Vontrel", "D:Vontrel", "relative/Vontrel"}) {
    SCOPED_TRACE(value);
    std::error_code ec;
    fs::remove(log, ec);
    const std::vector<std::string> args{"--uninstall", "--dir", value, "--log", os::to_utf8(log)};
    Seen seen;
    EXPECT_EQ(run(args, played(seen, args)), 1);
    const auto lines = log_lines(log);
    const auto dropped = std::find(lines.begin(), lines.end(),
                                   "cartella da --dir ignorata: \"" + value + "\" non è un percorso assoluto");
    ASSERT_NE(dropped, lines.end()) << testing::PrintToString(lines);
    ASSERT_NE(std::next(dropped), lines.end());
    EXPECT_TRUE(std::next(dropped)->starts_with("cartella: ")) << "then the folder used instead: "
                                                               << *std::next(dropped);
    EXPECT_TRUE(std::next(dropped)->ends_with(" (predefinita)")) << *std::next(dropped);
  }
}

// A package manager's `--dir "<INSTALLPATH>"` with a folder that ends in a
// backslash: Windows reads `\"` as a quote inside the value, and the rest of
// the line joins the folder.
TEST_F(StartupRun, AQuotedFolderEndingInABackslash) {
  if (os::kPosixPaths) GTEST_SKIP() << "a POSIX path may hold a quote; the command line is read as given";
  const std::string dir = os::to_utf8(temp.path());
  const std::string log = os::to_utf8(temp / "run.log");
  struct Case {
    const char* name;
    std::string line;               // after the program's name
    std::vector<std::string> args;  // as Windows reads the line
    std::optional<std::string> folder;  // the folder used; nullopt: refused
  } cases[] = {
      {"the folder and the log both recovered", "--dir \"" + dir + "\\Apps\\\" --log " + log,
       {"--dir", dir + "\\Apps\" --log " + log}, dir + "\\Apps"},
      {"the log quoted too", "--log \"" + log + "\" --dir \"" + dir + "\\Apps\\\"",
       {"--log", log, "--dir", dir + "\\Apps\""}, dir + "\\Apps"},
      // A quote inside a name: no reading makes a folder of it.
      {"a quote inside the name", "--dir \"" + dir + "\\a\\\"b\" --log " + log, {"--dir", dir + "\\a\"b", "--log", log},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(os::from_utf8(log), ec);
    Seen seen;
    Surroundings s = played(seen, c.args);
    s.command_line = [&c] { return "\"C:\\Programmi\\vontrel-setup.exe\" " + c.line; };
    EXPECT_EQ(run(c.args, s), 1);
    const auto lines = log_lines(os::from_utf8(log));
    if (c.folder) {
      EXPECT_TRUE(has_line_starting(lines, "cartella: " + *c.folder + " (da --dir)")) << testing::PrintToString(lines);
      EXPECT_EQ(seen.shells, 1);
    } else {
      const std::string refusal = "la cartella “" + dir + "\\a\"b” indicata con --dir non è valida: un nome di "
                                  "cartella non può contenere virgolette.";
      EXPECT_EQ(seen.boxes, std::vector<std::string>{"L’installazione non si è avviata: " + refusal});
      EXPECT_EQ(seen.shells, 0);
      expect_ends_with(lines, "L’installazione non si è avviata: " + refusal, 1);
    }
  }
}

}  // namespace
}  // namespace vontrel::startup
