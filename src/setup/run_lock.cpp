#include "src/setup/run_lock.h"

#include "src/setup/setup.h"

namespace vontrel::setup {

std::string handover_name(std::uint32_t pid) {
  return std::string(kProductIdentifier) + ".handover." + std::to_string(pid);
}

std::string lock_failure_text(const os::Error& error) {
  return "Non si può aprire il blocco che tiene separate le installazioni e le rimozioni di Vontrel: " +
         os_error_text(error);
}

os::Checked<os::RunLock, std::string> claim_run(std::uint32_t wait_ms) {
  const std::string name = std::string(kProductIdentifier) + (test_identity() ? ".test" : "") + ".setup";
  auto lock = os::RunLock::acquire(name, wait_ms);
  if (lock) return std::move(*lock);
  if (lock.error().code == os::kTimeout) return std::unexpected(kAnotherRunText);
  // Not a folder problem, whatever the code: the sentence says what it was.
  return std::unexpected(lock_failure_text(lock.error()));
}

}  // namespace vontrel::setup
