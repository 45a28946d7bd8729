// Makes sure a WebView2 runtime is installed before the window is built,
// offering to download and run Microsoft's bootstrapper when none is.
#include "src/os/win32/win32.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "src/shell/backend.h"
#include "src/shell/webview2/webview2_runtime.h"
#include "src/os/os.h"
#include "src/setup/identity.h"
#include "src/setup/log.h"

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

constexpr const char* kPrompt =
    "A Vontrel serve Microsoft Edge WebView2, che su questo computer manca.\n\nVuoi scaricarlo da Microsoft e installarlo?";
constexpr const char* kFailure = "WebView2 non è stato installato. Controlla la connessione e riprova.";
// The publisher the bootstrapper's signature must name.
constexpr const wchar_t* kPublisher = L"Microsoft Corporation";

// Whether the window will find a runtime: the search the window loads it
// with. A fixed-version folder named by an override counts as present even
// when it holds nothing, since no download can mend it; the window then says
// where it points.
bool runtime_present() {
  auto runtime = wv2::find_runtime();
  return runtime || runtime.error().kind != wv2::NoRuntime::none_installed;
}

// Loads a system library by its full path: never the one beside the program.
UniqueModule system_library(const wchar_t* name) {
  auto path = os::win32::system_path(name);
  if (!path) return UniqueModule();
  return UniqueModule(::LoadLibraryExW(path->c_str(), nullptr, 0));
}

bool download(const std::wstring& url, const std::wstring& file) {
  UniqueModule urlmon = system_library(L"urlmon.dll");
  if (!urlmon) return false;
  using Download = HRESULT(WINAPI*)(void*, const wchar_t*, const wchar_t*, DWORD, void*);
  auto fn = reinterpret_cast<Download>(reinterpret_cast<void*>(::GetProcAddress(urlmon.get(), "URLDownloadToFileW")));
  return fn && SUCCEEDED(fn(nullptr, url.c_str(), file.c_str(), 0, nullptr));
}

// The file carries a valid Authenticode signature that chains to a trusted
// root, and its signer is Microsoft. Anything downloaded runs only then.
bool signed_by_microsoft(const std::wstring& file) {
  UniqueModule wintrust = system_library(L"wintrust.dll");
  UniqueModule crypt32 = system_library(L"crypt32.dll");
  if (!wintrust || !crypt32) return false;
  using VerifyTrust = LONG(WINAPI*)(HWND, GUID*, void*);
  using ProvData = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
  using ProvSigner = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
  using NameString = DWORD(WINAPI*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);
  using GetChain = BOOL(WINAPI*)(HCERTCHAINENGINE, PCCERT_CONTEXT, LPFILETIME, HCERTSTORE, PCERT_CHAIN_PARA, DWORD,
                                 LPVOID, PCCERT_CHAIN_CONTEXT*);
  using VerifyPolicy = BOOL(WINAPI*)(LPCSTR, PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA, PCERT_CHAIN_POLICY_STATUS);
  using FreeChain = void(WINAPI*)(PCCERT_CHAIN_CONTEXT);
  auto verify = reinterpret_cast<VerifyTrust>(reinterpret_cast<void*>(::GetProcAddress(wintrust.get(), "WinVerifyTrust")));
  auto prov_data = reinterpret_cast<ProvData>(
      reinterpret_cast<void*>(::GetProcAddress(wintrust.get(), "WTHelperProvDataFromStateData")));
  auto prov_signer = reinterpret_cast<ProvSigner>(
      reinterpret_cast<void*>(::GetProcAddress(wintrust.get(), "WTHelperGetProvSignerFromChain")));
  auto name_string =
      reinterpret_cast<NameString>(reinterpret_cast<void*>(::GetProcAddress(crypt32.get(), "CertGetNameStringW")));
  auto get_chain =
      reinterpret_cast<GetChain>(reinterpret_cast<void*>(::GetProcAddress(crypt32.get(), "CertGetCertificateChain")));
  auto verify_policy = reinterpret_cast<VerifyPolicy>(
      reinterpret_cast<void*>(::GetProcAddress(crypt32.get(), "CertVerifyCertificateChainPolicy")));
  auto free_chain =
      reinterpret_cast<FreeChain>(reinterpret_cast<void*>(::GetProcAddress(crypt32.get(), "CertFreeCertificateChain")));
  if (!verify || !prov_data || !prov_signer || !name_string || !get_chain || !verify_policy || !free_chain) return false;

  // The signer's chain must end in a root this machine trusts. WinVerifyTrust
  // checks that on Windows; asking the chain engine as well keeps the rule
  // where a system's Authenticode check is laxer.
  auto chains_to_trusted_root = [&](PCCERT_CONTEXT cert) {
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT got = nullptr;
    if (!get_chain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &got) || !got) return false;
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain> chain(got, free_chain);
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // Revocation is not asked for; every other flaw of the chain counts,
    // a missing issuer (partial chain) included, which some policy checks pass.
    const DWORD flaws = chain->TrustStatus.dwErrorStatus &
                        ~DWORD(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    return flaws == CERT_TRUST_NO_ERROR && verify_policy(CERT_CHAIN_POLICY_BASE, chain.get(), &policy, &status) &&
           status.dwError == 0;
  };

  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  bool trusted = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == ERROR_SUCCESS;
  // The check leaves its state open for the signer's details; it is closed
  // on the way out, whatever is found.
  struct TrustState {
    VerifyTrust verify;
    GUID* action;
    WINTRUST_DATA* data;
    ~TrustState() {
      data->dwStateAction = WTD_STATEACTION_CLOSE;
      verify(static_cast<HWND>(INVALID_HANDLE_VALUE), action, data);
    }
  } state{verify, &action, &data};

  bool microsoft = false;
  if (trusted) {
    if (CRYPT_PROVIDER_DATA* provider = prov_data(data.hWVTStateData)) {
      CRYPT_PROVIDER_SGNR* signer = prov_signer(provider, 0, FALSE, 0);
      if (signer && signer->csCertChain > 0 && signer->pasCertChain[0].pCert) {
        wchar_t organization[256] = {};
        name_string(signer->pasCertChain[0].pCert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_ORGANIZATION_NAME),
                    organization, 256);
        microsoft = std::wstring(organization) == kPublisher && chains_to_trusted_root(signer->pasCertChain[0].pCert);
      }
    }
  }
  return trusted && microsoft;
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
  setup::log(std::string("runtime WebView2 non installato: ") + kFailure);
  ::DeleteFileW(file.c_str());
  os::message_box(kFailure, setup::kProductName, os::BoxStyle::error);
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
  setup::log(line);
}

}  // namespace

bool ensure_webview_runtime() {
  wv2::SearchNotes notes;
  auto runtime = wv2::find_runtime(&notes);
  log_search(notes);
  if (runtime) {
    setup::log("runtime WebView2 trovato: " + os::win32::narrow(runtime->library()) +
               (runtime->version.empty() ? std::string(" (versione fissa)")
                                         : " (versione " + os::win32::narrow(runtime->version) + ")"));
    return true;
  } else if (runtime.error().kind != wv2::NoRuntime::none_installed) {
    // No download can mend a setting: the window says what it is.
    setup::log("impostazione di WebView2 non utilizzabile, nessun download: " + runtime.error().text);
    return true;
  }
  setup::log("runtime WebView2 assente: si chiede se scaricarlo");
  if (!os::message_box(kPrompt, setup::kProductName, os::BoxStyle::ok_cancel_information)) {
    setup::log("download di WebView2 rifiutato");
    return false;
  }

  auto temp = os::temp_directory();
  if (!temp) return fail({});
  const std::wstring file =
      (*temp / os::from_utf8("Vontrel-WebView2-" + std::to_string(os::process_id()) + ".exe")).native();
  const std::wstring url = widen(std::string(VONTREL_WEBVIEW2_SCHEME) + "://" + VONTREL_WEBVIEW2_HOST +
                                 "/fwlink/p/?LinkId=2124703");
  if (!download(url, file) || !signed_by_microsoft(file) || !run_bootstrapper(file)) return fail(file);
  if (!runtime_present()) return fail(file);
  ::DeleteFileW(file.c_str());
  setup::log("runtime WebView2 installato dal programma di Microsoft");
  return true;
}

}  // namespace vontrel::shell
