// The control for the planted-library test: a program that loads the planted
// names the careless way, so the test can show that it would notice a load.
#include <windows.h>

int wmain(void) {
  LoadLibraryW(L"version.dll");
  LoadLibraryW(L"urlmon.dll");
  return 0;
}
