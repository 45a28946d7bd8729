// Finds the folder dialog the installer opens, reports who owns it, and
// cancels it as a user would, or types a folder into its name box and
// confirms.
//   webview2_folder_dialog.exe TITLE SECONDS [FOLDER]
// Prints "owner=<owner's title>" (UTF-8). Exit code 0 when a dialog was
// cancelled, 2 when none came in time.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static const wchar_t* wanted;
static HWND found;

static BOOL CALLBACK find_dialog(HWND window, LPARAM unused) {
  (void)unused;
  wchar_t caption[256];
  if (IsWindowVisible(window) && GetWindowTextW(window, caption, 256) > 0 && lstrcmpW(caption, wanted) == 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

// The first edit box inside the dialog: the name box.
static HWND edit_found;
static BOOL CALLBACK find_edit_child(HWND child, LPARAM unused) {
  (void)unused;
  wchar_t cls[64];
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Edit") == 0 && IsWindowVisible(child)) {
    edit_found = child;
    return FALSE;
  }
  return TRUE;
}
static HWND find_edit(HWND dialog) {
  EnumChildWindows(dialog, find_edit_child, 0);
  return edit_found;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  wanted = argv[1];
  int seconds = argc > 2 ? _wtoi(argv[2]) : 20;
  for (int i = 0; i < seconds * 10 && !found; ++i) {
    EnumWindows(find_dialog, 0);
    if (!found) Sleep(100);
  }
  if (!found) return 2;
  wchar_t owner_title[256] = L"";
  HWND owner = GetWindow(found, GW_OWNER);
  if (owner) GetWindowTextW(owner, owner_title, 256);
  char utf8[1024];
  WideCharToMultiByte(CP_UTF8, 0, owner_title, -1, utf8, sizeof utf8, NULL, NULL);
  printf("owner=%s owner_enabled=%d\n", utf8, owner ? (IsWindowEnabled(owner) ? 1 : 0) : -1);
  fflush(stdout);
  if (argc > 3) {
    HWND edit = find_edit(found);
    if (!edit) return 3;
    SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)argv[3]);
    PostMessageW(found, WM_COMMAND, IDOK, 0);
  } else {
    PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
  }
  return 0;
}
