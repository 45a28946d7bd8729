#include "src/setup/run_lock.h"

#include "src/setup/setup.h"

namespace vontrel::setup {

os::Checked<os::RunLock, std::string> claim_run(std::uint32_t wait_ms) {
  const std::string name = std::string(kProductIdentifier) + (test_identity() ? ".test" : "") + ".setup";
  auto lock = os::RunLock::acquire(name, wait_ms);
  if (lock) return std::move(*lock);
  if (lock.error().code == os::kTimeout) return std::unexpected(kAnotherRunText);
  return std::unexpected(failure_message(lock.error()));
}

}  // namespace vontrel::setup
