// The Windows entry point. Before anything else runs, the library search is
// limited to the system folder, so a DLL planted beside the program (in a
// Downloads folder, say) is never loaded in place of a system one.
#include "src/main/startup.h"
#include "src/os/win32/win32.h"

#include <shellapi.h>

int wmain(int, wchar_t**) {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::vector<std::string> args;
  int argc = 0;
  // CommandLineToArgvW rather than the C runtime's parse: it is the reading
  // our relaunch quotes for. Arguments are kept whole (WTF-8), so a folder
  // whose name is not valid UTF-16 is still that folder.
  if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(vontrel::os::win32::narrow(argv[i], vontrel::os::win32::Units::keep));
    ::LocalFree(argv);
  }
  return vontrel::startup::run(args);
}
