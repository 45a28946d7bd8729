// Stands in for the WebView2 bootstrapper. Built twice: one installs a
// runtime for the user the way the real one records it (a versioned folder
// holding the runtime's library, named by the updater's entry) and ends with
// a non-zero code; the other ends with 0 and installs nothing. Both note
// their arguments. The library is an empty file: the start-up check only
// looks for it, and the window that tries to load it fails with its own box.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VontrelTest", 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) == 0) {
    const wchar_t* args = argc > 1 ? argv[1] : L"";
    RegSetValueExW(key, L"BootstrapperArgs", 0, REG_SZ, (const BYTE*)args, (DWORD)((lstrlenW(args) + 1) * 2));
    RegCloseKey(key);
  }
#ifdef RECORDS_RUNTIME
  wchar_t folder[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  if (n == 0 || n > MAX_PATH - 80) return 4;
  lstrcatW(folder, L"\\VontrelTestRuntime");
  CreateDirectoryW(folder, NULL);
  lstrcatW(folder, L"\\131.0.2903.70");
  wchar_t path[MAX_PATH];
  lstrcpyW(path, folder);
  const wchar_t* parts[] = {L"\\EBWebView", L"\\x64"};
  CreateDirectoryW(path, NULL);
  for (int i = 0; i < 2; ++i) {
    lstrcatW(path, parts[i]);
    CreateDirectoryW(path, NULL);
  }
  lstrcatW(path, L"\\EmbeddedBrowserWebView.dll");
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0,
                      NULL, 0, KEY_WRITE | KEY_WOW64_32KEY, NULL, &key, NULL) == 0) {
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, (const BYTE*)folder, (DWORD)((lstrlenW(folder) + 1) * 2));
    RegCloseKey(key);
  }
  return 3;
#else
  return 0;
#endif
}
