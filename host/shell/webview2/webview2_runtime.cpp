/*
 * Finds the installed WebView2 runtime through the registry, checks its version and loads its
 * library, giving back the folder and the function that creates environments.
 * load_installed_runtime joins the two halves: find_runtime_folder picks the folder, then
 * load_runtime_library reads the version from the folder's last component and refuses an old one
 * before loading anything from it. The first failure ends the chain and comes back as an Italian
 * text for the user.
 */
#include "host/shell/webview2/webview2_runtime.h"

#include <cwctype>
#include <vector>

#include "src/setup/setup.h"
#include "src/os/win32/win32.h"

namespace vontrel::host::wv2 {

namespace {

using os::win32::narrow;

constexpr const wchar_t* kClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kLibrary = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// A missing key, a missing value, a value of another type and an empty string all give an empty
// result, which sends the caller on to the next root.
std::wstring read_folder(HKEY root) {
  os::win32::UniqueKey key;
  // The updater is a 32-bit program: its entries live in the 32-bit view,
  // which KEY_WOW64_32KEY reaches from our 64-bit process.
  if (::RegOpenKeyExW(root, kClientStateKey, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) return {};
  DWORD type = 0, bytes = 0;
  // Without a buffer this query yields just the type and the size in bytes.
  if (::RegQueryValueExW(key.get(), L"EBWebView", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return {};
  // A registry string may be stored without its terminator. For 20 bytes the buffer gets 11
  // elements, and the last one stays zero.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key.get(), L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // Trailing separators are then removed because load_runtime_library takes the text after the
  // last one as the version, which would otherwise be empty.
  std::wstring folder(buffer.data());  // stops at the terminator, stored or not
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::string system_error_text(DWORD code) {
  return setup::os_error_text(os::Error::system(code));
}

}  // namespace

std::expected<std::wstring, std::string> find_runtime_folder() {
  // The version is not looked at here: the first folder found is the one load_runtime_library
  // accepts or refuses.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    if (std::wstring folder = read_folder(root); !folder.empty()) return folder;
  return std::unexpected("il componente WebView2 non risulta installato");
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
      // Tested after each digit, this cap keeps the next multiplication by ten far from
      // overflowing.
      if (value > 1000000) return false;
    }
    parts[count++] = value;
    if (i == version.size()) break;
    if (version[i++] != L'.') return false;
  }
  // A version such as 86.0.616 leaves the loop with three parts and is refused here.
  if (count != 4 || i != version.size()) return false;
  for (int k = 0; k < 4; ++k)
    if (parts[k] != kMinimum[k]) return parts[k] > kMinimum[k];
  return true;
}

std::expected<RuntimeLibrary, std::string> load_runtime_library(const std::wstring& folder) {
  // With no separator in the folder, npos + 1 wraps to 0 and the whole text is taken as the
  // version.
  const std::wstring version = folder.substr(folder.find_last_of(L"\\/") + 1);
  if (!runtime_version_usable(version))
    return std::unexpected("il componente WebView2 installato (" + narrow(version) +
                           ") è troppo vecchio o non riconoscibile: serve la versione 86.0.616.0 o successiva");
  const std::wstring path = folder + L"\\" + kLibrary;
  // By full path; the runtime's own dependencies sit beside it, so its folder
  // joins the system folder in the search for them.
  HMODULE module =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Read at once, before building the message makes other calls that could replace the thread's
    // last error.
    const DWORD code = ::GetLastError();
    return std::unexpected("il componente WebView2 non si è caricato da " + narrow(path) + ": " +
                           system_error_text(code));
  }
  // Deliberately never freed: COM objects handed out by the library must
  // outlive every pointer we hold to them.
  auto create = reinterpret_cast<CreateEnvironmentInternal>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create)
    return std::unexpected("il componente WebView2 in " + narrow(folder) +
                           " non è utilizzabile: manca la funzione che avvia l’ambiente");
  return RuntimeLibrary{folder, create};
}

std::expected<RuntimeLibrary, std::string> load_installed_runtime() {
  auto folder = find_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  return load_runtime_library(*folder);
}

}  // namespace vontrel::host::wv2
