// The Windows shell's runtime lookup and its failures, in process, against the
// stand-in runtime library: where the runtime is looked for, which folders and
// libraries are refused with which text, and that a failed start leaves no
// window behind. The full page scenario runs through the real program in
// tests/e2e/windows_window.sh.
#include <gtest/gtest.h>

#include <thread>

#include "src/shell/backend.h"
#include "src/shell/webview2/webview2_runtime.h"
#include "src/os/win32/win32.h"
#include "tests/support/test_support.h"

namespace vontrel::shell {
namespace {

namespace fs = std::filesystem;
using host::Response;
using host::Shell;
using host::WindowHandlers;
using host::WindowSettings;
using os::win32::widen;

constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The registry value the runtime's updater writes, in the 32-bit view, for
// one test; removed again at its end.
class RegisteredRuntime {
 public:
  RegisteredRuntime(HKEY root, const std::wstring& folder) : root_(root) {
    os::win32::UniqueKey key;
    EXPECT_EQ(::RegCreateKeyExW(root, kClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(),
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  ~RegisteredRuntime() { remove(root_); }
  static void remove(HKEY root) { ::RegDeleteKeyExW(root, kClientState, KEY_WOW64_32KEY, 0); }

 private:
  HKEY root_;
};

// A runtime folder "<temp>/<version>" holding `library` under its expected name.
fs::path make_runtime(const test::TempDir& temp, const std::string& version, const fs::path& library) {
  const fs::path folder = temp / version;
  fs::create_directories(folder / "EBWebView" / "x64");
  if (!library.empty()) fs::copy_file(library, folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  return folder;
}

class Webview2RuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The prefix may hold another test's runtime; each case starts from none.
    RegisteredRuntime::remove(HKEY_LOCAL_MACHINE);
    RegisteredRuntime::remove(HKEY_CURRENT_USER);
  }
  test::TempDir temp;
};

TEST_F(Webview2RuntimeTest, VersionCheck) {
  struct Case {
    const wchar_t* version;
    bool usable;
  } const cases[] = {
      {L"86.0.616.0", true},     // the oldest usable
      {L"86.0.615.99", false},   // just below
      {L"86.1.0.0", true},       {L"120.0.2210.91", true},
      {L"85.9.999.999", false},  {L"86.0.616", false},  // three parts: not a runtime folder
      {L"86.0.616.0.1", false},  {L"", false},
      {L"EBWebView", false},     {L"86.0.616.0 ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wv2::runtime_version_usable(c.version), c.usable) << os::win32::narrow(c.version);
}

TEST_F(Webview2RuntimeTest, TheMachinesRuntimeFirstThenTheUsers) {
  EXPECT_EQ(wv2::find_runtime().error().text, "il componente WebView2 non risulta installato");
  const fs::path user = make_runtime(temp, "120.0.0.1", VONTREL_TEST_STAND_IN);
  const fs::path machine = make_runtime(temp, "121.0.0.1", VONTREL_TEST_STAND_IN);
  {
    RegisteredRuntime in_user(HKEY_CURRENT_USER, user.native() + L"\\");
    EXPECT_EQ(wv2::find_runtime()->folder, user.native());  // trailing separator dropped
    EXPECT_EQ(wv2::find_runtime()->version, L"120.0.0.1");
    RegisteredRuntime in_machine(HKEY_LOCAL_MACHINE, machine.native());
    EXPECT_EQ(wv2::find_runtime()->folder, machine.native());
  }
  // An empty value counts as no entry.
  RegisteredRuntime empty(HKEY_LOCAL_MACHINE, L"");
  EXPECT_EQ(wv2::find_runtime().error().kind, wv2::NoRuntime::none_installed);
}

TEST_F(Webview2RuntimeTest, UnusableLibrariesAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::string version;
    fs::path library;
    std::vector<std::string> error_parts;  // empty: loads
  } const cases[] = {
      {"the stand-in runtime", "120.0.2210.91", VONTREL_TEST_STAND_IN, {}},
      {"no library in the folder", "120.0.2210.92", {}, {"il componente WebView2 non si è caricato da ", "EmbeddedBrowserWebView.dll: ", "(os error "}},
      {"a library without the creation function", "120.0.2210.93", VONTREL_TEST_PLANTED,
       {"non è utilizzabile: manca la funzione che avvia l’ambiente"}},
      {"a runtime older than the parameters we pass", "85.0.564.70", VONTREL_TEST_STAND_IN,
       {"(85.0.564.70) è troppo vecchio o non riconoscibile: serve la versione 86.0.616.0 o successiva"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = make_runtime(temp, c.version, c.library);
    auto loaded = wv2::load_runtime_library({folder.native(), wv2::kRuntimeInstalled, widen(c.version), {}});
    if (c.error_parts.empty()) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      EXPECT_NE(loaded->create, nullptr);
    } else {
      ASSERT_FALSE(loaded.has_value());
      for (const auto& part : c.error_parts) EXPECT_NE(loaded.error().find(part), std::string::npos) << loaded.error();
    }
  }
}

TEST_F(Webview2RuntimeTest, NoRuntimeStopsTheShellBeforeAnyWindow) {
  auto shell = create_shell();
  ASSERT_FALSE(shell.has_value());
  EXPECT_EQ(shell.error(), "il componente WebView2 non risulta installato");
}

// The shell over the stand-in runtime, which fails where it is told to.
class Webview2ShellTest : public Webview2RuntimeTest {
 protected:
  void SetUp() override {
    Webview2RuntimeTest::SetUp();
    registered_.emplace(HKEY_LOCAL_MACHINE, make_runtime(temp, "120.0.2210.91", VONTREL_TEST_STAND_IN).native());
  }
  static WindowSettings settings(const fs::path& data) {
    WindowSettings s;
    s.title = "Installa Vontrel";
    s.data_folder = data;
    s.focused = s.focusable = false;
    return s;
  }
  static WindowHandlers handlers() {
    return {[](std::string_view) { return Response{}; }, [](std::string_view) { return true; },
            [](std::string_view, std::string_view) {}, [] { return true; }, [] {}};
  }
  std::optional<RegisteredRuntime> registered_;
  test::ScopedEnv log_{"VONTREL_STANDIN_LOG", os::to_utf8(temp / "stand-in.log")};
};

TEST_F(Webview2ShellTest, AFailedStartNamesTheStepAndLeavesNoWindow) {
  struct Case {
    const char* fail;
    std::string error;
  } const cases[] = {
      {"create", "l’ambiente WebView2 non si è avviato: "},
      {"environment", "l’ambiente WebView2 non si è avviato: "},
      {"controller", "la vista web non si è creata: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    test::ScopedEnv fail("VONTREL_STANDIN_FAIL", c.fail);
    auto shell = create_shell();
    ASSERT_TRUE(shell.has_value()) << shell.error();
    auto created = (*shell)->create_window(settings(temp / "data"), handlers());
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().rfind(c.error, 0), 0u) << created.error();
    // The runtime's own code for the failure: file not found for the
    // creation call, access denied from the stand-in's callbacks.
    EXPECT_NE(created.error().find(std::string(c.fail) == "create" ? "0x80070002" : "0x80070005"), std::string::npos)
        << created.error();
    EXPECT_EQ(::FindWindowW(L"VontrelSetupWindow", nullptr), nullptr);
  }
}

TEST_F(Webview2ShellTest, ExitFromAWorkerEndsTheLoopWithItsCode) {
  auto shell = create_shell();
  ASSERT_TRUE(shell.has_value()) << shell.error();
  Shell& s = **shell;
  int final_exits = 0;
  std::thread worker;
  bool ran_on_loop = false;
  const DWORD loop_thread = ::GetCurrentThreadId();
  int code = s.run(
      [&] {
        ASSERT_TRUE(s.create_window(settings(temp / "data"), handlers()).has_value());
        worker = std::thread([&] {
          s.dispatch([&] { ran_on_loop = ::GetCurrentThreadId() == loop_thread; });
          s.exit(7);
          s.exit(3);  // the first request decides
        });
      },
      [&] { ++final_exits; });
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(final_exits, 1);
  EXPECT_TRUE(ran_on_loop);
  EXPECT_EQ(::FindWindowW(L"VontrelSetupWindow", nullptr), nullptr);
}

}  // namespace
}  // namespace vontrel::shell
