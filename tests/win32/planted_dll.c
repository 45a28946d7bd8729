// A library planted beside the installer under a system library's name. If it
// is ever loaded it announces itself by writing the file that
// VONTREL_PLANTED_MARKER names.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t marker[1024];
    DWORD n = GetEnvironmentVariableW(L"VONTREL_PLANTED_MARKER", marker, 1024);
    if (n > 0 && n < 1024) {
      HANDLE h = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
      if (h != INVALID_HANDLE_VALUE) {
        wchar_t name[MAX_PATH];
        DWORD len = GetModuleFileNameW(self, name, MAX_PATH);
        DWORD written;
        WriteFile(h, name, len * sizeof(wchar_t), &written, NULL);
        CloseHandle(h);
      }
    }
  }
  return TRUE;
}
