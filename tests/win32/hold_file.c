// Holds a file open without sharing it, as an open uninstaller window's file
// or a virus scanner would, until killed or SECONDS have passed.
//   hold_file.exe FILE [SECONDS]
// Prints "held" once the file is open; exit code 2 when it cannot be opened.
#include <windows.h>
#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  printf("held\n");
  fflush(stdout);
  Sleep(argc > 2 ? (DWORD)_wtoi(argv[2]) * 1000 : 60000);
  CloseHandle(file);
  return 0;
}
