// The program's entry, the same on every platform: the process is hardened
// first, then startup takes the command line.
#include "src/main/startup.h"
#include "src/os/os.h"
#include "src/setup/texts.h"

#include <cstdio>
#include <cstdlib>

int main() {
  vontrel::os::harden_process();
  return vontrel::startup::run(vontrel::os::arguments());
}

// An exception that nothing catches ends the program as the library's own
// handler would, without the library's name demangler, which that handler
// alone pulls into the program (some 45 KB of every download) to print a type
// name nobody sees in a window.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  const auto& text = vontrel::setup::kUncaughtExceptionText;
  std::fwrite(text, 1, sizeof text - 1, stderr);
  std::abort();
}
}  // namespace __gnu_cxx
