// Asks Windows' own signature check whether a file is signed and trusted,
// as Explorer and SmartScreen would, and prints the answer, so a test can
// show that a signed release passes where users will check it.
//   verify_trust FILE
// prints "wvt=0x… chain=0x… Signer Name" and exits 0 when both are zero,
// 1 otherwise, 2 on bad usage.
//   wvt    WinVerifyTrust's result with the Authenticode policy: the
//          signature is well-formed and the file's hash matches it.
//   chain  the chain engine's error bits for the signer's certificate,
//          revocation aside. Windows' WinVerifyTrust refuses a chain that
//          ends in an untrusted root by itself; Wine's does not, so the
//          chain is asked for separately to keep the test honest there.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <stdio.h>

static DWORD chain_flaws(PCCERT_CONTEXT cert) {
  CERT_CHAIN_PARA para = {0};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = NULL;
  // The signature's own store carries any intermediate certificates.
  if (!CertGetCertificateChain(NULL, cert, NULL, cert->hCertStore, &para, 0, NULL, &chain) || !chain) {
    return 0xffffffff;
  }
  // The test root publishes no revocation list; nothing else is excused.
  DWORD flaws = chain->TrustStatus.dwErrorStatus &
                ~(DWORD)(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  CertFreeCertificateChain(chain);
  return flaws;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fwprintf(stderr, L"usage: verify_trust FILE\n");
    return 2;
  }
  WINTRUST_FILE_INFO file = {0};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = argv[1];
  WINTRUST_DATA data = {0};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);

  // With no signature there is no signer and no chain to ask about.
  wchar_t signer[256] = L"-";
  DWORD flaws = 0xffffffff;
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* sgnr = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : NULL;
  if (sgnr && sgnr->csCertChain && sgnr->pasCertChain && sgnr->pasCertChain[0].pCert) {
    PCCERT_CONTEXT cert = sgnr->pasCertChain[0].pCert;
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, NULL, signer, 256);
    flaws = chain_flaws(cert);
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);

  wprintf(L"wvt=0x%08lx chain=0x%08lx %ls\n", (unsigned long)result, (unsigned long)flaws, signer);
  return result == ERROR_SUCCESS && flaws == 0 ? 0 : 1;
}
