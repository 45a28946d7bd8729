// Makes sure a WebView2 runtime is installed before the window is built,
// offering to download and run Microsoft's bootstrapper when none is.
#include "src/os/win32/win32.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "src/os/log.h"
#include "src/os/os.h"
#include "src/os/signature.h"
#include "src/setup/identity.h"
#include "src/setup/texts.h"
#include "src/shell/backend.h"
#include "src/shell/webview2/webview2_runtime.h"

#ifndef VONTREL_WEBVIEW2_HOST
#define VONTREL_WEBVIEW2_HOST "go.microsoft.com"
#endif
#ifndef VONTREL_WEBVIEW2_SCHEME
#define VONTREL_WEBVIEW2_SCHEME "https"
#endif

namespace vontrel::shell {

namespace {

using os::win32::UniqueFile;
using os::win32::UniqueModule;
using os::win32::widen;

// The publisher the bootstrapper's signature must name: nothing downloaded
// runs without it.
constexpr const char* kPublisher = "Microsoft Corporation";

// Whether the window will find a runtime: the search the window loads it
// with. A fixed-version folder named by an override counts as present even
// when it holds nothing, since no download can mend it; the window then says
// where it points.
bool runtime_present() {
  auto runtime = wv2::find_runtime();
  return runtime || runtime.error().kind != wv2::NoRuntime::none_installed;
}

bool download(const std::wstring& url, const std::wstring& file) {
  UniqueModule urlmon = os::win32::system_library(L"urlmon.dll");
  if (!urlmon) return false;
  using Download = HRESULT(WINAPI*)(void*, const wchar_t*, const wchar_t*, DWORD, void*);
  auto fn = reinterpret_cast<Download>(reinterpret_cast<void*>(::GetProcAddress(urlmon.get(), "URLDownloadToFileW")));
  return fn && SUCCEEDED(fn(nullptr, url.c_str(), file.c_str(), 0, nullptr));
}

// Runs the bootstrapper with "/install" and waits for it; its exit code does not matter.
bool run_bootstrapper(const std::wstring& file) {
  auto started = os::win32::start_process(file, L"\"" + file + L"\" /install", 0);
  if (!started) return false;
  const HANDLE process = started->process.get();
  DWORD code = 0;
  return ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
}

bool fail(const std::wstring& file) {
  os::log(std::string("runtime WebView2 non installato: ") + setup::kRuntimeInstallFailedText);
  ::DeleteFileW(file.c_str());
  os::message_box(setup::kRuntimeInstallFailedText, setup::kProductName, os::BoxStyle::error);
  return false;
}

// The sources an elevated search left out, and which values it passed over.
void log_search(const wv2::SearchNotes& notes) {
  if (notes.user_overrides) return;
  std::string line = notes.token_unreadable ? "token del processo illeggibile, trattato come elevato"
                                            : "processo con privilegi elevati";
  line += ": per WebView2 valgono solo i criteri del computer (HKLM), non le variabili WEBVIEW2_ né i criteri "
          "dell’utente (HKCU); ";
  if (notes.ignored.empty()) {
    line += "nessuno di questi era impostato";
  } else {
    line += "ignorati: ";
    for (std::size_t i = 0; i < notes.ignored.size(); ++i) line += (i ? ", " : "") + notes.ignored[i];
  }
  os::log(line);
}

}  // namespace

bool ensure_webview_runtime() {
  wv2::SearchNotes notes;
  auto runtime = wv2::find_runtime(&notes);
  log_search(notes);
  if (runtime) {
    os::log("runtime WebView2 trovato: " + os::win32::narrow(runtime->library()) +
               (runtime->version.empty() ? std::string(" (versione fissa)")
                                         : " (versione " + os::win32::narrow(runtime->version) + ")"));
    return true;
  } else if (runtime.error().kind != wv2::NoRuntime::none_installed) {
    // No download can mend a setting: the window says what it is.
    os::log("impostazione di WebView2 non utilizzabile, nessun download: " + runtime.error().text);
    return true;
  }
  os::log("runtime WebView2 assente: si chiede se scaricarlo");
  if (!os::message_box(setup::kRuntimeInstallPromptText, setup::kProductName, os::BoxStyle::ok_cancel_information)) {
    os::log("download di WebView2 rifiutato");
    return false;
  }

  auto temp = os::temp_directory();
  if (!temp) return fail({});
  const std::wstring file =
      (*temp / os::from_utf8("Vontrel-WebView2-" + std::to_string(os::process_id()) + ".exe")).native();
  const std::wstring url = widen(std::string(VONTREL_WEBVIEW2_SCHEME) + "://" + VONTREL_WEBVIEW2_HOST +
                                 "/fwlink/p/?LinkId=2124703");
  if (!download(url, file) || !os::signed_by(file, kPublisher) || !run_bootstrapper(file)) return fail(file);
  if (!runtime_present()) return fail(file);
  ::DeleteFileW(file.c_str());
  os::log("runtime WebView2 installato dal programma di Microsoft");
  return true;
}

}  // namespace vontrel::shell
