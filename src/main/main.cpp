// The program's entry, the same on every platform: the process is hardened
// first, then startup takes the command line.
#include "src/main/startup.h"
#include "src/os/os.h"

int main() {
  vontrel::os::harden_process();
  return vontrel::startup::run(vontrel::os::arguments());
}
