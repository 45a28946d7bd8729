#include "src/shell/webview2/webview2_runtime.h"

#include <array>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <utility>

#include "src/os/win32/win32.h"
#include "src/os/windows_path.h"
#include "src/setup/texts.h"

namespace vontrel::shell::wv2 {

namespace {

using os::win32::narrow;
using os::win32::widen;

constexpr const wchar_t* kLibrary = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const wchar_t* kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// The channels from the most stable to the least: the stable runtime, then
// the Edge previews. Their place here is also their number in a
// ReleaseChannels value (0 stable, 1 Beta, 2 Dev, 3 Canary).
constexpr std::array<const wchar_t*, 4> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

std::string system_error_text(DWORD code) { return os::os_error_text(os::Error::system(code)); }

// Something an administrator set on purpose that cannot be used: the window
// says so rather than fall back to something they did not ask for.
std::unexpected<NoRuntime> unusable(std::string text) {
  return std::unexpected(NoRuntime{NoRuntime::setting_unusable, std::move(text)});
}

// This program's file name and folder: the policies name applications by
// their file name, and relative folders are taken from the program's.
struct Program {
  std::wstring name;
  std::wstring folder;
};
Program this_program() {
  auto path = os::module_path();
  if (!path) return {};
  return {path->filename().native(), path->parent_path().native()};
}

// A policy value as text: a string as stored, REG_EXPAND_SZ expanded as
// policies expect, a DWORD in decimal. nullopt for a value that is not
// there or of another type; a failure for one that cannot be expanded,
// which is not passed over: the next place would then decide something the
// administrator did not write.
os::Checked<std::optional<std::wstring>, std::string> policy_text(HKEY key, const std::wstring& name,
                                                                 const wchar_t* setting) {
  auto value = os::win32::read_value(key, name.c_str());
  if (!value) return std::nullopt;
  if (value->type == os::RegType::dword) return std::to_wstring(value->number);
  if (value->type != os::RegType::sz && value->type != os::RegType::expand_sz) return std::nullopt;
  std::wstring text = widen(value->text);
  if (value->type == os::RegType::sz) return text;
  auto refused = [&](const std::string& why) {
    return std::unexpected(setup::policy_not_expandable_text(narrow(name), narrow(setting), value->text, why));
  };
  // A name between percent signs that names no variable stays as written,
  // which would make a folder of that literal name.
  for (std::size_t open = text.find(L'%'); open != std::wstring::npos;) {
    const std::size_t close = text.find(L'%', open + 1);
    if (close == std::wstring::npos) break;
    const std::wstring variable = text.substr(open + 1, close - open - 1);
    if (!variable.empty() && !os::environment(narrow(variable, os::win32::Units::keep)))
      return refused(setup::missing_variable_text(narrow(variable)));
    open = text.find(L'%', close + 1);
  }
  ::SetLastError(0);
  std::wstring expanded = os::win32::grow_string(
      [&](wchar_t* buffer, DWORD capacity) { return ::ExpandEnvironmentStringsW(text.c_str(), buffer, capacity); });
  if (expanded.empty() && !text.empty()) return refused(system_error_text(::GetLastError()));
  if (!expanded.empty() && expanded.back() == L'\0') expanded.pop_back();
  return expanded;
}

// A policy value as it is stored, for the log: text unexpanded, a DWORD in
// decimal; nullopt for none, an empty one or one of another type.
std::optional<std::string> stored_text(HKEY key, const std::wstring& name) {
  auto value = os::win32::read_value(key, name.c_str());
  if (!value) return std::nullopt;
  if (value->type == os::RegType::dword) return std::to_string(value->number);
  if ((value->type != os::RegType::sz && value->type != os::RegType::expand_sz) || value->text.empty())
    return std::nullopt;
  return value->text;
}

// One override: the WEBVIEW2_ variable wins, then the machine's policy, then
// the user's; in each, the value named after this program before `*`. An
// empty value counts as none. Without `notes.user_overrides` only the
// machine's policy is read: the variable and the user's values that are
// there are noted as passed over, all of them, and decide nothing, not even
// a failure (they are not expanded).
struct Override {
  std::wstring value;
  std::string source;  // where it came from, as the user reads it after "indicata"
};
os::Checked<std::optional<Override>, std::string> find_override(const char* variable, const wchar_t* setting,
                                                                const Program& program, SearchNotes& notes) {
  const std::wstring path = std::wstring(kPolicies) + setting;
  const std::wstring names[] = {program.name, L"*"};
  auto open = [&](HKEY hive, os::win32::UniqueKey& key) {
    return ::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  };
  auto variable_value = os::environment(variable);
  if (variable_value && variable_value->empty()) variable_value.reset();
  if (!notes.user_overrides) {
    if (variable_value) notes.ignored.push_back(std::string("la variabile ") + variable + " (" + *variable_value + ")");
    if (os::win32::UniqueKey key; open(HKEY_CURRENT_USER, key))
      for (const std::wstring& name : names)
        if (auto text = name.empty() ? std::nullopt : stored_text(key.get(), name))
          notes.ignored.push_back("il criterio dell’utente " + narrow(setting) + " per " + narrow(name) + " (" + *text +
                                  ")");
  } else if (variable_value) {
    return Override{widen(*variable_value), setup::from_variable_text(variable)};
  }
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (hive == HKEY_CURRENT_USER && !notes.user_overrides) break;
    os::win32::UniqueKey key;
    if (!open(hive, key)) continue;
    for (const std::wstring& name : names) {
      if (name.empty()) continue;
      auto text = policy_text(key.get(), name, setting);
      if (!text) return std::unexpected(text.error());
      if (*text && !(*text)->empty()) return Override{**text, setup::from_policy_text(narrow(setting))};
    }
  }
  return std::nullopt;
}

// A folder an administrator wrote, as the system will read it: a relative
// one from the program's folder; a rooted one (\Runtimes\WV2) on the
// program's drive, or its share; then resolved by the system's own
// full-path call (backslashes, "." and "..", trailing dots and separators),
// so the library's folder is searched for its dependencies and the text
// shown is the folder's real name. A folder relative to a drive's current
// folder ("D:WV2") is refused: that folder is the process's own business,
// which the administrator cannot have meant. The failure follows "la
// cartella … indicata … (written)".
os::Checked<std::wstring, std::string> resolve_folder(const std::wstring& written, const Program& program) {
  const std::wstring_view view(written);
  std::wstring folder = written;
  if (!os::is_absolute_windows_path(view)) {
    const std::size_t root = os::windows_root_length(view);
    if (root == 2 && view[1] == L':')
      return std::unexpected(setup::drive_relative_text(narrow(written.substr(0, 2)), narrow(written.substr(2))));
    if (root == 0 && !program.folder.empty()) {
      folder = program.folder + L"\\" + written;
    } else if (root == 1 && !program.folder.empty()) {
      // The program's drive ("C:") or share (\\server\share), without its separator.
      std::wstring drive = program.folder.substr(0, os::windows_root_length(std::wstring_view(program.folder)));
      while (!drive.empty() && os::is_windows_separator(drive.back())) drive.pop_back();
      folder = drive + written;
    }
  }
  auto full = os::full_path(std::filesystem::path(folder));
  return full ? full->native() : folder;
}

// Whether a folder lies in a browser's own install: the loader refuses such
// a fixed-version folder, since the browser's files update under it.
bool is_browser_folder(std::wstring folder) {
  for (auto& c : folder) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return (folder + L"\\").find(L"\\edge\\application\\") != std::wstring::npos;
}

// The channels a ReleaseChannels value allows: numbers separated by commas,
// 0 stable, 1 Beta, 2 Dev, 3 Canary; an entry that is not one of them counts
// as the stable channel, as the reference has it. Blanks around an entry are
// allowed.
unsigned channel_mask(std::wstring_view value) {
  unsigned mask = 0;
  for (std::size_t begin = 0; begin <= value.size();) {
    std::size_t end = value.find(L',', begin);
    if (end == std::wstring_view::npos) end = value.size();
    std::wstring_view entry = value.substr(begin, end - begin);
    while (!entry.empty() && (entry.front() == L' ' || entry.front() == L'\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == L' ' || entry.back() == L'\t')) entry.remove_suffix(1);
    const bool known = entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3';
    mask |= 1u << (known ? entry[0] - L'0' : 0);
    begin = end + 1;
  }
  return mask;
}

// The runtime one channel's updater recorded in one hive, if it is usable:
// a versioned folder whose version is new enough and which holds the library.
std::optional<Runtime> installed_runtime(HKEY hive, const wchar_t* channel) {
  os::win32::UniqueKey key;
  const std::wstring path = std::wstring(kClientState) + channel;
  // The updater is a 32-bit program: its entries live in the 32-bit view,
  // which KEY_WOW64_32KEY reaches from our 64-bit process.
  if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  auto value = os::win32::read_value(key.get(), L"EBWebView");
  if (!value || value->type != os::RegType::sz) return std::nullopt;
  std::wstring folder = widen(value->text);
  while (!folder.empty() && os::is_windows_separator(folder.back())) folder.pop_back();
  const std::size_t last = folder.find_last_of(L"\\/");
  if (last == std::wstring::npos) return std::nullopt;
  Runtime runtime{folder, kRuntimeInstalled, folder.substr(last + 1), {}};
  if (!runtime_version_usable(runtime.version) || !os::exists(std::filesystem::path(runtime.library()))) return std::nullopt;
  return runtime;
}

}  // namespace

std::wstring Runtime::library() const {
  // A drive's root keeps its separator ("D:\\"): no second one.
  const bool ends_in_separator = !folder.empty() && os::is_windows_separator(folder.back());
  return folder + (ends_in_separator ? L"" : L"\\") + kLibrary;
}

bool runtime_version_usable(std::wstring_view version) {
  constexpr unsigned kMinimum[4] = {86, 0, 616, 0};
  unsigned parts[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < 4) {
    if (i >= version.size() || !std::iswdigit(version[i])) return false;
    unsigned value = 0;
    for (; i < version.size() && std::iswdigit(version[i]); ++i) {
      value = value * 10 + static_cast<unsigned>(version[i] - L'0');
      if (value > 1000000) return false;
    }
    parts[count++] = value;
    if (i == version.size()) break;
    if (version[i++] != L'.') return false;
  }
  if (count != 4 || i != version.size()) return false;
  for (int k = 0; k < 4; ++k)
    if (parts[k] != kMinimum[k]) return parts[k] > kMinimum[k];
  return true;
}

os::Checked<Runtime, NoRuntime> find_runtime(SearchNotes* notes) { return find_runtime(os::token_facts(), notes); }

os::Checked<Runtime, NoRuntime> find_runtime(const std::optional<os::TokenFacts>& token, SearchNotes* notes) {
  SearchNotes own;
  SearchNotes& note = notes ? *notes : own;
  note = SearchNotes{};
  note.token_unreadable = !token;
  note.user_overrides = token && !token->elevated;
  const Program program = this_program();
  std::wstring user_data;
  auto data = find_override("WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", program, note);
  if (!data) return unusable(data.error());
  if (*data) {
    auto folder = resolve_folder((*data)->value, program);
    if (!folder)
      return unusable(setup::data_folder_text((*data)->source, narrow((*data)->value), folder.error()));
    user_data = *folder;
  }

  auto fixed = find_override("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", program, note);
  if (!fixed) return unusable(fixed.error());
  if (*fixed) {
    auto resolved = resolve_folder((*fixed)->value, program);
    if (!resolved)
      return unusable(setup::fixed_folder_unresolved_text((*fixed)->source, narrow((*fixed)->value), resolved.error()));
    const std::wstring& folder = *resolved;
    const std::string named = setup::fixed_folder_named((*fixed)->source, narrow(folder));
    if (is_browser_folder(folder))
      return unusable(setup::browser_folder_text(named));
    Runtime runtime{folder, kRuntimeFixed, {}, user_data};
    if (!os::exists(std::filesystem::path(runtime.library()))) return unusable(setup::missing_library_text(named, narrow(kLibrary)));
    return runtime;
  }

  auto channels = find_override("WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", program, note);
  if (!channels) return unusable(channels.error());
  const unsigned allowed = *channels ? channel_mask((*channels)->value) : 0xF;
  // The search kind; its older form only where it is not set.
  auto kind = find_override("WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", program, note);
  if (!kind) return unusable(kind.error());
  bool least_stable_first = *kind && (*kind)->value == L"1";
  if (!*kind) {
    auto preference = find_override("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", program, note);
    if (!preference) return unusable(preference.error());
    least_stable_first = *preference && (*preference)->value == L"1";
  }
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const std::size_t channel = least_stable_first ? kChannels.size() - 1 - i : i;
    if (!(allowed & (1u << channel))) continue;
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      if (auto runtime = installed_runtime(hive, kChannels[channel])) {
        runtime->user_data_folder = user_data;
        return *runtime;
      }
    }
  }
  // Microsoft's download installs the stable runtime: it mends nothing for a
  // restriction that leaves the stable channel out, whatever else is
  // installed, and the restriction is what the user must read about.
  if (!(allowed & 1u))
    return unusable(setup::channels_excluded_text((*channels)->source, narrow((*channels)->value)));
  return std::unexpected(NoRuntime{NoRuntime::none_installed, setup::kRuntimeNotInstalledText});
}

os::Checked<RuntimeLibrary, std::string> load_runtime_library(const Runtime& runtime) {
  if (runtime.type == kRuntimeInstalled && !runtime_version_usable(runtime.version))
    return std::unexpected(setup::runtime_too_old_text(narrow(runtime.version)));
  const std::wstring path = runtime.library();
  // By full path; the runtime's own dependencies sit beside it, so its folder
  // joins the system folder in the search for them (which needs the path
  // with backslashes: the search resolves them).
  HMODULE module = ::LoadLibraryExW(os::win32::long_path(std::wstring_view(path)).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    const DWORD code = ::GetLastError();
    return std::unexpected(setup::runtime_not_loaded_text(narrow(path), system_error_text(code)));
  }
  // Deliberately never freed: COM objects handed out by the library must
  // outlive every pointer we hold to them.
  auto create = reinterpret_cast<CreateEnvironmentInternal>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create)
    return std::unexpected(setup::runtime_unusable_text(narrow(runtime.folder)));
  return RuntimeLibrary{runtime, create};
}

os::Checked<RuntimeLibrary, std::string> load_runtime() {
  auto runtime = find_runtime();
  if (!runtime) return std::unexpected(runtime.error().text);
  return load_runtime_library(*runtime);
}

}  // namespace vontrel::shell::wv2
