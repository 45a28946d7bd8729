#include "src/shell/webview2/webview2_runtime.h"

#include <array>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <utility>

#include "src/os/win32/win32.h"
#include "src/setup/setup.h"

namespace vontrel::host::wv2 {

namespace {

using os::win32::narrow;

constexpr const wchar_t* kLibrary = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const wchar_t* kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// The channels in the order the loader tries them: the stable runtime, then
// the Edge previews, least experimental first.
constexpr std::array<const wchar_t*, 4> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

std::string system_error_text(DWORD code) { return setup::os_error_text(os::Error::system(code)); }

std::wstring drop_trailing_separators(std::wstring text) {
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

// A string value as text (cut at its first terminator, stored or not), or a
// DWORD written in decimal; REG_EXPAND_SZ is expanded as policies expect.
std::optional<std::wstring> value_text(HKEY key, const wchar_t* name) {
  auto value = os::win32::read_value(key, name);
  if (!value) return std::nullopt;
  if (value->type == REG_DWORD && value->bytes.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, value->bytes.data(), sizeof number);
    return std::to_wstring(number);
  }
  if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text = value->units();
  text = text.substr(0, text.find(L'\0'));
  if (value->type == REG_EXPAND_SZ) {
    text = os::win32::grow_string(
        [&](wchar_t* buffer, DWORD capacity) { return ::ExpandEnvironmentStringsW(text.c_str(), buffer, capacity); });
    if (!text.empty() && text.back() == L'\0') text.pop_back();
  }
  return text;
}

std::wstring environment(const wchar_t* name) {
  return os::win32::grow_string([&](wchar_t* buffer, DWORD capacity) {
    return ::GetEnvironmentVariableW(name, buffer, capacity);
  });
}

// This program's file name and folder: the policies name applications by
// their file name, and a relative runtime folder is taken from the program's.
struct Program {
  std::wstring name;
  std::wstring folder;
};
Program this_program() {
  auto path = os::module_path();
  if (!path) return {};
  return {path->filename().native(), path->parent_path().native()};
}

// One override: the WEBVIEW2_ variable wins, then the machine's policy, then
// the user's; in each, the value named after this program before `*`.
struct Override {
  std::wstring value;
  std::string source;  // where it came from, as the user reads it after "indicata"
};
std::optional<Override> find_override(const wchar_t* variable, const wchar_t* setting, const Program& program) {
  if (std::wstring value = environment(variable); !value.empty())
    return Override{value, "dalla variabile " + narrow(variable)};
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    os::win32::UniqueKey key;
    const std::wstring path = std::wstring(kPolicies) + setting;
    if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) continue;
    for (const std::wstring& name : {program.name, std::wstring(L"*")}) {
      if (name.empty()) continue;
      if (auto text = value_text(key.get(), name.c_str()); text && !text->empty())
        return Override{*text, "dai criteri di WebView2 (" + narrow(setting) + ")"};
    }
  }
  return std::nullopt;
}

bool file_exists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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
  if (!value || value->type != REG_SZ) return std::nullopt;
  std::wstring folder = value->units();
  folder = drop_trailing_separators(folder.substr(0, folder.find(L'\0')));
  const std::size_t last = folder.find_last_of(L"\\/");
  if (last == std::wstring::npos) return std::nullopt;
  Runtime runtime{folder, kRuntimeInstalled, folder.substr(last + 1), {}};
  if (!runtime_version_usable(runtime.version) || !file_exists(runtime.library())) return std::nullopt;
  return runtime;
}

}  // namespace

std::wstring Runtime::library() const { return folder + L"\\" + kLibrary; }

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

os::Checked<Runtime, NoRuntime> find_runtime() {
  const Program program = this_program();
  std::wstring user_data;
  if (auto o = find_override(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", program)) user_data = o->value;

  if (auto fixed = find_override(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", program)) {
    std::wstring folder = drop_trailing_separators(fixed->value);
    if (std::filesystem::path(folder).is_relative() && !program.folder.empty())
      folder = drop_trailing_separators(program.folder) + L"\\" + folder;
    Runtime runtime{folder, kRuntimeFixed, {}, user_data};
    if (!file_exists(runtime.library()))
      return std::unexpected(NoRuntime{NoRuntime::fixed_folder_empty,
                                       "la cartella del componente WebView2 indicata " + fixed->source + " (" +
                                           narrow(folder) + ") non contiene " + narrow(kLibrary)});
    return runtime;
  }

  auto preference = find_override(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", program);
  const bool reversed = preference && preference->value == L"1";
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const wchar_t* channel = kChannels[reversed ? kChannels.size() - 1 - i : i];
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      if (auto runtime = installed_runtime(hive, channel)) {
        runtime->user_data_folder = user_data;
        return *runtime;
      }
    }
  }
  return std::unexpected(NoRuntime{NoRuntime::none_installed, "il componente WebView2 non risulta installato"});
}

os::Checked<RuntimeLibrary, std::string> load_runtime_library(const Runtime& runtime) {
  if (runtime.type == kRuntimeInstalled && !runtime_version_usable(runtime.version))
    return std::unexpected("il componente WebView2 installato (" + narrow(runtime.version) +
                           ") è troppo vecchio o non riconoscibile: serve la versione 86.0.616.0 o successiva");
  const std::wstring path = runtime.library();
  // By full path; the runtime's own dependencies sit beside it, so its folder
  // joins the system folder in the search for them.
  HMODULE module =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    const DWORD code = ::GetLastError();
    return std::unexpected("il componente WebView2 non si è caricato da " + narrow(path) + ": " +
                           system_error_text(code));
  }
  // Deliberately never freed: COM objects handed out by the library must
  // outlive every pointer we hold to them.
  auto create = reinterpret_cast<CreateEnvironmentInternal>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create)
    return std::unexpected("il componente WebView2 in " + narrow(runtime.folder) +
                           " non è utilizzabile: manca la funzione che avvia l’ambiente");
  return RuntimeLibrary{runtime, create};
}

os::Checked<RuntimeLibrary, std::string> load_runtime() {
  auto runtime = find_runtime();
  if (!runtime) return std::unexpected(runtime.error().text);
  return load_runtime_library(*runtime);
}

}  // namespace vontrel::host::wv2
