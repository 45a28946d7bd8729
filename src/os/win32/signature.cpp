// The system's Authenticode check: WinVerifyTrust for the signature, the
// chain engine for the signer's chain.
#include "src/os/signature.h"

#include "src/os/win32/win32.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <string>

namespace vontrel::os {

bool signed_by(const fs::path& file, std::string_view organization) {
  win32::UniqueModule wintrust = win32::system_library(L"wintrust.dll");
  win32::UniqueModule crypt32 = win32::system_library(L"crypt32.dll");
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

  bool named = false;
  if (trusted) {
    if (CRYPT_PROVIDER_DATA* provider = prov_data(data.hWVTStateData)) {
      CRYPT_PROVIDER_SGNR* signer = prov_signer(provider, 0, FALSE, 0);
      if (signer && signer->csCertChain > 0 && signer->pasCertChain[0].pCert) {
        wchar_t name[256] = {};
        name_string(signer->pasCertChain[0].pCert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_ORGANIZATION_NAME),
                    name, 256);
        named = win32::widen(organization) == name && chains_to_trusted_root(signer->pasCertChain[0].pCert);
      }
    }
  }
  return trusted && named;
}

}  // namespace vontrel::os
