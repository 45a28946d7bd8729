// Stands in for the WebView2 bootstrapper. Built twice: one records an
// installed runtime the way the real one does and ends with a non-zero code;
// the other ends with 0 and records nothing. Both note their arguments.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VontrelTest", 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) == 0) {
    const wchar_t* args = argc > 1 ? argv[1] : L"";
    RegSetValueExW(key, L"BootstrapperArgs", 0, REG_SZ, (const BYTE*)args, (DWORD)((lstrlenW(args) + 1) * 2));
    RegCloseKey(key);
  }
#ifdef RECORDS_RUNTIME
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0, NULL, 0,
                      KEY_WRITE, NULL, &key, NULL) == 0) {
    const wchar_t version[] = L"131.0.2903.70";
    RegSetValueExW(key, L"pv", 0, REG_SZ, (const BYTE*)version, sizeof version);
    RegCloseKey(key);
  }
  return 3;
#else
  return 0;
#endif
}
