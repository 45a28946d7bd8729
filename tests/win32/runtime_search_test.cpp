// Where the WebView2 runtime is found, in process: every input of the search
// (the updater's entries, the WebView2 policies of both hives, the WEBVIEW2_
// variables) laid out in the registry and the environment, under each answer
// the process token can give. Under Wine every process is elevated, so only
// here does a process that is not elevated read the user's overrides.
// tests/e2e/windows_runtime_search.sh starts the real program on a few of
// these layouts, to show that its start-up check and its window agree.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/os/win32/win32.h"
#include "src/shell/webview2/webview2_runtime.h"
#include "tests/support/test_support.h"

namespace vontrel::shell {
namespace {

namespace fs = std::filesystem;
using os::win32::widen;

// One layout of the search's inputs: the updater's entries of every channel,
// the WebView2 policies of both hives and the WEBVIEW2_ variables, all gone
// again when the layout ends, with the folders it made. Texts may hold
// "{temp}" (the case's folder, "{temp/}" the same with forward slashes),
// "{program}" (this program's file name, which policies are named after),
// "{program_folder}" (its folder, where relative policy folders start;
// "{program_folder_from_root}" the same without its drive), "{drive}" (the
// program's drive) and "{temp_drive}" (the case folder's).
class SearchLayout {
 public:
  static constexpr const wchar_t* kChannels[] = {
      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
      L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
  enum Channel { stable, beta, dev, canary };
  enum Hive { user, machine };
  enum Library { with_library, without_library };

  explicit SearchLayout(const fs::path& temp) : temp_(temp) {
    for (const char* name : {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_RELEASE_CHANNELS",
                             "WEBVIEW2_CHANNEL_SEARCH_KIND", "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"})
      env_.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    clear();
  }
  ~SearchLayout() {
    clear();
    for (const fs::path& folder : beside_program_) (void)os::remove_tree(folder);
    if (!drive_root_.empty()) (void)os::remove_tree(drive_root_ / "EBWebView");
  }

  std::string expand(std::string text) const {
    const fs::path program = *os::module_path();
    const std::string folder = os::to_utf8(program.parent_path());
    std::string forward = os::to_utf8(temp_);
    for (char& c : forward) c = c == '\\' ? '/' : c;
    // Longest keys first: "{program}" is the start of "{program_folder}".
    for (auto [key, value] : {std::pair<std::string, std::string>{"{program_folder_from_root}",
                                                                  folder.substr(os::to_utf8(program.root_name()).size())},
                              {"{program_folder}", folder},
                              {"{program}", os::to_utf8(program.filename())},
                              {"{temp/}", forward},
                              {"{temp}", os::to_utf8(temp_)},
                              {"{drive}", os::to_utf8(program.root_name())},
                              {"{temp_drive}", os::to_utf8(temp_.root_name())}})
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
  }
  // The updater's entry for a runtime of `channel` in `hive`, in
  // {temp}\<channel>-<user|machine>\<version>, the library's file in it or
  // not. The search only looks for the library's file; nothing here loads it.
  void installed(Channel channel, Hive where, const std::string& version, Library library = with_library) {
    static const char* const names[] = {"stable", "beta", "dev", "canary"};
    const fs::path folder =
        temp_ / (std::string(names[channel]) + (where == user ? "-user" : "-machine")) / version;
    if (library == with_library) runtime_files(folder);
    else fs::create_directories(folder / "EBWebView" / "x64");
    os::win32::UniqueKey key;
    ASSERT_EQ(::RegCreateKeyExW(hive(where), (std::wstring(kClientStateRoot) + kChannels[channel]).c_str(), 0, nullptr,
                                0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    set(key.get(), L"EBWebView", REG_SZ, folder.native());
  }
  // The version the updater's older entry records for the stable runtime,
  // which names no folder.
  void version_only(Hive where) {
    os::win32::UniqueKey key;
    ASSERT_EQ(::RegCreateKeyExW(hive(where), (std::wstring(kClientsRoot) + kChannels[stable]).c_str(), 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    set(key.get(), L"pv", REG_SZ, L"120.0.2210.91");
  }
  // A fixed-version runtime's files in {temp}\<name>; `name` may run past
  // the classic limit of 260 units.
  void fixed(const std::string& name) { runtime_files(temp_ / os::from_utf8(name)); }
  // A fixed-version runtime's files in {program_folder}\<name>.
  void beside_program(const std::string& name) {
    beside_program_.push_back(os::module_path()->parent_path() / name);
    runtime_files(beside_program_.back());
  }
  // A runtime's files in the root of the case folder's drive: {temp_drive}.
  // A drive letter mapped by the program itself would not reach Wine's
  // files, so the root is the drive's own; the test's prefix is its own, and
  // a runtime already there (not the test's) stops the case.
  void drive_root() {
    const fs::path root = temp_.root_path();
    ASSERT_FALSE(os::exists(root / "EBWebView")) << "a runtime is in the drive's root already";
    drive_root_ = root;  // only now is what lies there the test's own
    runtime_files(root);
  }
  void policy(Hive where, const wchar_t* setting, const std::string& name, const std::string& data,
              DWORD type = REG_SZ) {
    os::win32::UniqueKey key;
    ASSERT_EQ(::RegCreateKeyExW(hive(where), (std::wstring(kPolicyRoot) + L"\\" + setting).c_str(), 0, nullptr, 0,
                                KEY_WRITE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    if (type == REG_DWORD) {
      const DWORD number = static_cast<DWORD>(std::stoul(data));
      ::RegSetValueExW(key.get(), widen(expand(name)).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
    } else {
      set(key.get(), widen(expand(name)).c_str(), type, widen(expand(data)));
    }
  }
  void variable(const std::string& name, const std::string& value) {
    env_.push_back(std::make_unique<test::ScopedEnv>(name, expand(value)));
  }

 private:
  static constexpr const wchar_t* kClientStateRoot = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
  static constexpr const wchar_t* kClientsRoot = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
  static constexpr const wchar_t* kPolicyRoot = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
  static HKEY hive(Hive where) { return where == user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
  static void set(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // Through the platform layer, which reaches folders past 260 units.
  static void runtime_files(const fs::path& folder) {
    ASSERT_TRUE(os::create_directories(folder / "EBWebView" / "x64").has_value());
    ASSERT_TRUE(os::File::create_for_write(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").has_value());
  }
  static void clear() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const wchar_t* channel : kChannels) {
        ::RegDeleteKeyExW(hive, (std::wstring(kClientStateRoot) + channel).c_str(), KEY_WOW64_32KEY, 0);
        ::RegDeleteKeyExW(hive, (std::wstring(kClientsRoot) + channel).c_str(), KEY_WOW64_32KEY, 0);
      }
      ::RegDeleteTreeW(hive, kPolicyRoot);
    }
  }
  fs::path temp_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  std::vector<fs::path> beside_program_;
  fs::path drive_root_;  // set once drive_root() made its files
};

// What one search must end in: the runtime it settles on, or the window's
// failure (a setting that cannot be used), or neither: the download prompt.
struct Found {
  std::string folder;  // under {temp}, unless it starts with "{" or "\\"
  int type = wv2::kRuntimeInstalled;
  std::string data;     // the user data folder; empty: the program's own
  std::string failure;  // after "L’installazione non si è avviata: "
};
Found installed_at(std::string folder, std::string data = {}) { return {std::move(folder), wv2::kRuntimeInstalled, std::move(data), {}}; }
Found fixed_at(std::string folder, std::string data = {}) { return {std::move(folder), wv2::kRuntimeFixed, std::move(data), {}}; }
Found fails(std::string text) { return {{}, 0, {}, std::move(text)}; }
Found prompts() { return {}; }

// The whole search, each layout under each answer the process token can
// give. Elevated (or a token that cannot be read), the search must read the
// machine's policies only: any program of the user can write the WEBVIEW2_
// variables and the user's policies, and the library they name would be
// loaded into the elevated process. A limited administrator's token and a
// standard user's read them all.
TEST(RuntimeSearchTest, EachLayoutUnderEachAnswerOfTheToken) {
  using L = SearchLayout;
  const std::string missing = "non contiene EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // A folder deeper than the classic limit of 260 units.
  std::string deep;
  for (int i = 1; i <= 5; ++i) deep += "deep-" + std::string(49, '0') + std::to_string(i) + "\\";
  deep += "fixed";
  const std::string no_channel =
      "non ammettono nessun componente installato su questo computer, né il canale stabile, l’unico che si può scaricare";
  struct Case {
    const char* what;
    std::function<void(SearchLayout&)> layout;
    Found limited;                     // not elevated
    std::optional<Found> elevated;     // nullopt: as not elevated
    std::vector<std::string> ignored;  // what the elevated search passes over, in order
  } const cases[] = {
      {"no runtime, no setting", [](L&) {}, prompts(), {}, {}},
      {"a variable and the user's policy name planted runtimes; the machine's policy names another",
       [](L& l) {
         l.fixed("planted");
         l.fixed("planted2");
         l.fixed("fixed");
         l.variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "{temp}\\planted");
         l.policy(L::user, L"BrowserExecutableFolder", "{program}", "{temp}\\planted2");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\fixed");
       },
       fixed_at("planted"), fixed_at("fixed"),
       {"la variabile WEBVIEW2_BROWSER_EXECUTABLE_FOLDER ({temp}\\planted)",
        "il criterio dell’utente BrowserExecutableFolder per {program} ({temp}\\planted2)"}},
      {"the user's policies alone name a planted runtime; one is installed for the machine",
       [](L& l) {
         l.fixed("planted");
         l.installed(L::stable, L::machine, "120.0.2210.91");
         l.policy(L::user, L"BrowserExecutableFolder", "{program}", "{temp}\\planted");
         l.policy(L::user, L"BrowserExecutableFolder", "*", "{temp}\\planted2\\");
       },
       fixed_at("planted"), installed_at("stable-machine\\120.0.2210.91"),
       {"il criterio dell’utente BrowserExecutableFolder per {program} ({temp}\\planted)",
        "il criterio dell’utente BrowserExecutableFolder per * ({temp}\\planted2\\)"}},
      {"the user's policy for every program, a runtime's folder with a trailing separator",
       [](L& l) {
         l.fixed("fixed");
         l.policy(L::user, L"BrowserExecutableFolder", "*", "{temp}\\fixed\\");
       },
       fixed_at("fixed"), prompts(), {"il criterio dell’utente BrowserExecutableFolder per * ({temp}\\fixed\\)"}},
      {"the machine's policy before the user's",
       [](L& l) {
         l.fixed("fixed");
         l.fixed("fixed2");
         l.policy(L::user, L"BrowserExecutableFolder", "{program}", "{temp}\\fixed2");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\fixed");
       },
       fixed_at("fixed"), {}, {"il criterio dell’utente BrowserExecutableFolder per {program} ({temp}\\fixed2)"}},
      {"the user's value that cannot be expanded: the failure, or passed over",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::user, L"BrowserExecutableFolder", "*", "%VONTREL_NO_SUCH%\\fixed", REG_EXPAND_SZ);
       },
       fails("il valore * dei criteri di WebView2 (BrowserExecutableFolder, %VONTREL_NO_SUCH%\\fixed) non si può "
             "espandere: la variabile VONTREL_NO_SUCH non esiste"),
       installed_at("stable-user\\120.0.2210.91"),
       {"il criterio dell’utente BrowserExecutableFolder per * (%VONTREL_NO_SUCH%\\fixed)"}},
      {"user data folder by variable, before the machine's policy",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"UserDataFolder", "*", "{temp}\\data");
         l.variable("WEBVIEW2_USER_DATA_FOLDER", "{temp}\\data2");
       },
       installed_at("stable-user\\120.0.2210.91", "{temp}\\data2"),
       installed_at("stable-user\\120.0.2210.91", "{temp}\\data"),
       {"la variabile WEBVIEW2_USER_DATA_FOLDER ({temp}\\data2)"}},
      {"user data folder by the user's policy",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::user, L"UserDataFolder", "*", "{temp}\\data");
       },
       installed_at("stable-user\\120.0.2210.91", "{temp}\\data"), installed_at("stable-user\\120.0.2210.91"),
       {"il criterio dell’utente UserDataFolder per * ({temp}\\data)"}},
      {"preference 1 by variable: Canary before stable",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::user, "123.0.2400.0");
         l.variable("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1");
       },
       installed_at("canary-user\\123.0.2400.0"), installed_at("stable-user\\120.0.2210.91"),
       {"la variabile WEBVIEW2_RELEASE_CHANNEL_PREFERENCE (1)"}},
      {"preference 1 by the user's policy (DWORD, for every program)",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::machine, "123.0.2400.0");
         l.policy(L::user, L"ReleaseChannelPreference", "*", "1", REG_DWORD);
       },
       installed_at("canary-machine\\123.0.2400.0"), installed_at("stable-user\\120.0.2210.91"),
       {"il criterio dell’utente ReleaseChannelPreference per * (1)"}},
      {"preference 0 keeps the order",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::user, "123.0.2400.0");
         l.variable("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0");
       },
       installed_at("stable-user\\120.0.2210.91"), {}, {"la variabile WEBVIEW2_RELEASE_CHANNEL_PREFERENCE (0)"}},
      {"search kind 1 by variable: least stable first",
       [](L& l) {
         l.installed(L::stable, L::machine, "120.0.2210.91");
         l.installed(L::dev, L::user, "122.0.2345.0");
         l.installed(L::beta, L::machine, "121.0.2277.4");
         l.variable("WEBVIEW2_CHANNEL_SEARCH_KIND", "1");
       },
       installed_at("dev-user\\122.0.2345.0"), installed_at("stable-machine\\120.0.2210.91"),
       {"la variabile WEBVIEW2_CHANNEL_SEARCH_KIND (1)"}},
      {"search kind 0 by variable outweighs the machine's older preference 1",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::user, "123.0.2400.0");
         l.policy(L::machine, L"ReleaseChannelPreference", "*", "1", REG_DWORD);
         l.variable("WEBVIEW2_CHANNEL_SEARCH_KIND", "0");
       },
       installed_at("stable-user\\120.0.2210.91"), installed_at("canary-user\\123.0.2400.0"),
       {"la variabile WEBVIEW2_CHANNEL_SEARCH_KIND (0)"}},
      {"channels by variable: stable only, with Beta alone installed (the download mends it)",
       [](L& l) {
         l.installed(L::beta, L::machine, "121.0.2277.4");
         l.variable("WEBVIEW2_RELEASE_CHANNELS", "0");
       },
       prompts(), installed_at("beta-machine\\121.0.2277.4"), {"la variabile WEBVIEW2_RELEASE_CHANNELS (0)"}},
      {"channels by variable: Beta and Canary, the entries in any order and spacing",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::user, "123.0.2400.0");
         l.installed(L::beta, L::user, "121.0.2277.4");
         l.variable("WEBVIEW2_RELEASE_CHANNELS", " 3 ,1");
       },
       installed_at("beta-user\\121.0.2277.4"), installed_at("stable-user\\120.0.2210.91"),
       {"la variabile WEBVIEW2_RELEASE_CHANNELS ( 3 ,1)"}},
      {"channels by variable: an entry that is no channel counts as stable",
       [](L& l) {
         l.installed(L::beta, L::machine, "121.0.2277.4");
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.variable("WEBVIEW2_RELEASE_CHANNELS", "x");
       },
       installed_at("stable-user\\120.0.2210.91"), {}, {"la variabile WEBVIEW2_RELEASE_CHANNELS (x)"}},
      {"channels by the machine's policy: Beta only, only the stable runtime installed: no download",
       [](L& l) {
         l.installed(L::stable, L::machine, "120.0.2210.91");
         l.policy(L::machine, L"ReleaseChannels", "*", "1");
       },
       fails("i canali del componente WebView2 indicati dai criteri di WebView2 (ReleaseChannels) (1) " + no_channel), {},
       {}},
      {"channels by variable: Beta and Dev, nothing installed: no download either",
       [](L& l) { l.variable("WEBVIEW2_RELEASE_CHANNELS", "1,2"); },
       fails("i canali del componente WebView2 indicati dalla variabile WEBVIEW2_RELEASE_CHANNELS (1,2) " + no_channel),
       prompts(), {"la variabile WEBVIEW2_RELEASE_CHANNELS (1,2)"}},
      {"channels by the machine's policy: stable and Beta, nothing installed: the download mends it",
       [](L& l) { l.policy(L::machine, L"ReleaseChannels", "*", "1,0"); }, prompts(), {}, {}},
      {"a rooted folder: on the program's drive",
       [](L& l) { l.policy(L::machine, L"BrowserExecutableFolder", "*", "\\Vontrel-no-such\\WV2"); },
       fails("la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) "
             "({drive}\\Vontrel-no-such\\WV2) " + missing),
       {}, {}},
      {"a folder relative to a drive's current folder: refused",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"BrowserExecutableFolder", "{program}", "D:WV2");
       },
       fails("la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) (D:WV2) "
             "non dice da quale cartella dell’unità D: partire: serve un percorso completo, come D:\\WV2"),
       {}, {}},
      {"a user data folder relative to a drive's current folder: refused",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"UserDataFolder", "*", "c:dati");
       },
       fails("la cartella dei dati di WebView2 indicata dai criteri di WebView2 (UserDataFolder) (c:dati) non dice da "
             "quale cartella dell’unità c: partire: serve un percorso completo, come c:\\dati"),
       {}, {}},
      // The updater's entries alone: the machine's before the user's in each
      // channel, the stable channel first, only what is new enough and
      // holds the library.
      {"per-user only", [](L& l) { l.installed(L::stable, L::user, "120.0.2210.91"); },
       installed_at("stable-user\\120.0.2210.91"), {}, {}},
      {"per-machine only", [](L& l) { l.installed(L::stable, L::machine, "120.0.2210.91"); },
       installed_at("stable-machine\\120.0.2210.91"), {}, {}},
      {"both installs: the machine's first, though the user's is newer",
       [](L& l) {
         l.installed(L::stable, L::user, "131.0.2903.70");
         l.installed(L::stable, L::machine, "120.0.2210.91");
       },
       installed_at("stable-machine\\120.0.2210.91"), {}, {}},
      {"a version recorded without a runtime folder",
       [](L& l) {
         l.version_only(L::user);
         l.version_only(L::machine);
       },
       prompts(), {}, {}},
      {"the machine's runtime below the minimum, the user's usable",
       [](L& l) {
         l.installed(L::stable, L::machine, "85.0.564.70");
         l.installed(L::stable, L::user, "120.0.2210.91");
       },
       installed_at("stable-user\\120.0.2210.91"), {}, {}},
      {"only a runtime just below the minimum", [](L& l) { l.installed(L::stable, L::user, "86.0.615.99"); }, prompts(),
       {}, {}},
      {"a runtime folder whose library is missing",
       [](L& l) { l.installed(L::stable, L::user, "120.0.2210.91", L::without_library); }, prompts(), {}, {}},
      {"a Beta channel only", [](L& l) { l.installed(L::beta, L::machine, "121.0.2277.4"); },
       installed_at("beta-machine\\121.0.2277.4"), {}, {}},
      {"the stable runtime before a Dev channel",
       [](L& l) {
         l.installed(L::dev, L::user, "122.0.2345.0");
         l.installed(L::stable, L::machine, "120.0.2210.91");
       },
       installed_at("stable-machine\\120.0.2210.91"), {}, {}},
      // The machine's policies, which decide under every token.
      {"preference 1 by the machine's policy (DWORD, for every program)",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.installed(L::canary, L::machine, "123.0.2400.0");
         l.policy(L::machine, L"ReleaseChannelPreference", "*", "1", REG_DWORD);
       },
       installed_at("canary-machine\\123.0.2400.0"), {}, {}},
      {"the machine's policy folder for this program's name, before the installed runtime",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.fixed("fixed");
         l.policy(L::machine, L"BrowserExecutableFolder", "{program}", "{temp}\\fixed");
       },
       fixed_at("fixed"), {}, {}},
      {"the machine's policy folder for every program, with a trailing separator",
       [](L& l) {
         l.fixed("fixed");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\fixed\\");
       },
       fixed_at("fixed"), {}, {}},
      {"a policy folder for another program only",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.fixed("fixed");
         l.policy(L::machine, L"BrowserExecutableFolder", "other.exe", "{temp}\\fixed");
       },
       installed_at("stable-user\\120.0.2210.91"), {}, {}},
      {"a policy folder that holds no runtime: no prompt, no fallback",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\nothing");
       },
       fails("la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) "
             "({temp}\\nothing) " + missing),
       {}, {}},
      {"a browser's folder, not a runtime",
       [](L& l) {
         l.fixed("Microsoft\\Edge\\Application\\120.0.2210.91");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\Microsoft\\Edge\\Application\\120.0.2210.91");
       },
       fails("la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) "
             "({temp}\\Microsoft\\Edge\\Application\\120.0.2210.91) è una cartella di Microsoft Edge, non un "
             "componente WebView2 a versione fissa"),
       {}, {}},
      {"user data folder by the machine's policy",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"UserDataFolder", "*", "{temp}\\data");
       },
       installed_at("stable-user\\120.0.2210.91", "{temp}\\data"), {}, {}},
      {"a relative user data folder: from the program's folder",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"UserDataFolder", "*", "data-here");
       },
       installed_at("stable-user\\120.0.2210.91", "{program_folder}\\data-here"), {}, {}},
      {"channels by the machine's policy: stable only, with Beta alone installed (the download mends it)",
       [](L& l) {
         l.installed(L::beta, L::machine, "121.0.2277.4");
         l.policy(L::machine, L"ReleaseChannels", "*", "0");
       },
       prompts(), {}, {}},
      {"channels by the machine's policy: stable only, least stable first, both installed",
       [](L& l) {
         l.installed(L::beta, L::user, "121.0.2277.4");
         l.installed(L::stable, L::machine, "120.0.2210.91");
         l.policy(L::machine, L"ReleaseChannels", "*", "0");
         l.policy(L::machine, L"ChannelSearchKind", "*", "1", REG_DWORD);
       },
       installed_at("stable-machine\\120.0.2210.91"), {}, {}},
      {"the machine's value that cannot be expanded: no prompt, no fallback",
       [](L& l) {
         l.installed(L::stable, L::user, "120.0.2210.91");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "%VONTREL_NO_SUCH%\\fixed", REG_EXPAND_SZ);
       },
       fails("il valore * dei criteri di WebView2 (BrowserExecutableFolder, %VONTREL_NO_SUCH%\\fixed) non si può "
             "espandere: la variabile VONTREL_NO_SUCH non esiste"),
       {}, {}},
      // How a folder may be written: each form names the same runtime.
      {"an expandable folder",
       [](L& l) {
         l.fixed("fixed");
         l.variable("VONTREL_RT", "{temp}");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "%VONTREL_RT%\\fixed", REG_EXPAND_SZ);
       },
       fixed_at("fixed"), {}, {}},
      {"a relative folder: from the program's folder",
       [](L& l) {
         l.beside_program("runtime-search-here");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "runtime-search-here");
       },
       fixed_at("{program_folder}\\runtime-search-here"), {}, {}},
      {"a rooted folder that holds a runtime: on the program's drive",
       [](L& l) {
         l.beside_program("runtime-search-rooted");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{program_folder_from_root}\\runtime-search-rooted");
       },
       fixed_at("{program_folder}\\runtime-search-rooted"), {}, {}},
      {"a verbatim folder",
       [](L& l) {
         l.fixed("fixed");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "\\\\?\\{temp}\\fixed");
       },
       fixed_at("\\\\?\\{temp}\\fixed"), {}, {}},
      {"a folder written with forward slashes",
       [](L& l) {
         l.fixed("fixed");
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp/}/fixed/");
       },
       fixed_at("fixed"), {}, {}},
      {"a drive's root",
       [](L& l) {
         l.drive_root();
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp_drive}\\");
       },
       fixed_at("{temp_drive}\\"), {}, {}},
      {"a folder past MAX_PATH",
       [deep](L& l) {
         l.fixed(deep);
         l.policy(L::machine, L"BrowserExecutableFolder", "*", "{temp}\\" + deep);
       },
       fixed_at(deep), {}, {}},
  };
  struct Token {
    const char* what;
    std::optional<os::TokenFacts> facts;
    bool elevated;
  } const tokens[] = {
      {"elevated", os::TokenFacts{.elevated = true, .service_account = false}, true},
      {"a limited administrator", os::TokenFacts{.elevated = false, .service_account = false}, false},
      {"a standard user", os::TokenFacts{.elevated = false, .service_account = false}, false},
      {"a token that cannot be read", std::nullopt, true},
  };
  for (const auto& c : cases) {
    for (const auto& token : tokens) {
      SCOPED_TRACE(std::string(c.what) + ", " + token.what);
      // A folder of its own: a runtime another case made must not answer here.
      const test::TempDir temp;
      SearchLayout layout(temp.path());
      c.layout(layout);
      const Found& want = token.elevated && c.elevated ? *c.elevated : c.limited;
      wv2::SearchNotes notes;
      notes.ignored.push_back("left from before");
      auto found = wv2::find_runtime(token.facts, &notes);
      // A lambda, so that a row that stops early does not stop the others.
      [&] {
        if (!want.folder.empty()) {
          ASSERT_TRUE(found.has_value()) << found.error().text;
          std::string folder = layout.expand(want.folder.starts_with('{') || want.folder.starts_with('\\')
                                                 ? want.folder
                                                 : "{temp}\\" + want.folder);
          EXPECT_EQ(os::win32::narrow(found->folder), folder);
          // One separator before the library's own path, a drive's root too.
          if (folder.ends_with('\\')) folder.pop_back();
          EXPECT_EQ(os::win32::narrow(found->library()), folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
          EXPECT_EQ(found->type, want.type);
          EXPECT_EQ(os::win32::narrow(found->user_data_folder), layout.expand(want.data));
        } else if (!want.failure.empty()) {
          ASSERT_FALSE(found.has_value()) << os::win32::narrow(found->folder);
          EXPECT_EQ(found.error().kind, wv2::NoRuntime::setting_unusable);
          EXPECT_EQ(found.error().text, layout.expand(want.failure));
        } else {
          ASSERT_FALSE(found.has_value()) << os::win32::narrow(found->folder);
          EXPECT_EQ(found.error().kind, wv2::NoRuntime::none_installed) << found.error().text;
        }
      }();
      std::vector<std::string> ignored;
      if (token.elevated)
        for (const auto& text : c.ignored) ignored.push_back(layout.expand(text));
      EXPECT_EQ(notes.ignored, ignored);
      EXPECT_EQ(notes.user_overrides, !token.elevated);
      EXPECT_EQ(notes.token_unreadable, !token.facts.has_value());
    }
  }
}

}  // namespace
}  // namespace vontrel::shell
