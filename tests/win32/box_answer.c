// Answers a message box as a user would: waits for a top-level window
// captioned "Vontrel", prints its text (UTF-8) and presses OK or Cancel.
//   box_answer.exe ok|cancel [seconds]
// Exit code 0 when a box was answered, 2 when none came in time.
#include <windows.h>
#include <stdio.h>

static HWND found;
static wchar_t text[4096];

static BOOL CALLBACK find_text(HWND child, LPARAM unused) {
  (void)unused;
  wchar_t cls[64];
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Static") == 0) {
    wchar_t t[4096];
    if (GetWindowTextW(child, t, 4096) > 0) lstrcpynW(text, t, 4096);
  }
  return TRUE;
}

static BOOL CALLBACK find_box(HWND window, LPARAM unused) {
  (void)unused;
  wchar_t caption[64];
  wchar_t cls[64];
  GetClassNameW(window, cls, 64);
  if (IsWindowVisible(window) && GetWindowTextW(window, caption, 64) > 0 && lstrcmpW(caption, L"Vontrel") == 0 &&
      lstrcmpW(cls, L"#32770") == 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  int ok = argc > 1 && lstrcmpW(argv[1], L"ok") == 0;
  int seconds = argc > 2 ? _wtoi(argv[2]) : 20;
  for (int i = 0; i < seconds * 10 && !found; ++i) {
    EnumWindows(find_box, 0);
    if (!found) Sleep(100);
  }
  if (!found) return 2;
  Sleep(200);  // let the box finish laying out its text
  EnumChildWindows(found, find_text, 0);
  char utf8[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (n > 0) fwrite(utf8, 1, (size_t)(n - 1), stdout);
  fflush(stdout);
  PostMessageW(found, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
  // Gone before we return, so the next answer cannot find this box again.
  for (int i = 0; i < 100 && IsWindow(found); ++i) Sleep(50);
  return 0;
}
