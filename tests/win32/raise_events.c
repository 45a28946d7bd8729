// Makes raised events under many names and keeps them, as another account
// can in a namespace it shares with the user (session 0, where a deployment
// agent or a scheduled task runs as the user): a process that waits on an
// event it opens by a name it expects finds it already raised.
//   raise_events.exe PREFIX COUNT [SECONDS]
// Makes PREFIX4, PREFIX8, … PREFIX{4×COUNT} (process ids are multiples of 4),
// prints "raised" and holds them until killed or SECONDS have passed.
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const long count = wcstol(argv[2], NULL, 10);
  wchar_t name[512];
  for (long i = 1; i <= count; ++i) {
    swprintf(name, sizeof name / sizeof name[0], L"%ls%ld", argv[1], i * 4);
    if (!CreateEventW(NULL, TRUE, TRUE, name)) return 2;
  }
  printf("raised\n");
  fflush(stdout);
  Sleep(argc > 3 ? (DWORD)_wtoi(argv[3]) * 1000 : 600000);
  return 0;
}
