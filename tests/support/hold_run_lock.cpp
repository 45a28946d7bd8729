// Holds the setup's run lock the way a run of the setup does, until a file
// appears: end-to-end scripts use it to keep the lock busy for as long as
// they need, with no timing of their own.
//   hold_run_lock RELEASE_FILE
// Prints "held" once the lock is taken; exits 0 after letting it go, 2 when
// it could not be taken.
#include <chrono>
#include <cstdio>
#include <thread>

#include "src/os/os.h"
#include "src/setup/run_lock.h"

int main() {
  const auto args = vontrel::os::arguments();
  if (args.size() != 1) return 2;
  auto lock = vontrel::setup::claim_run(0);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().c_str());
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (!vontrel::os::exists(vontrel::os::from_utf8(args[0])))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
