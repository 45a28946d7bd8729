// What the platform layer does alike on both platforms, on top of what each
// platform folder defines.
#include <algorithm>
#include <chrono>
#include <thread>

#include "src/os/deadline.h"
#include "src/os/os.h"

namespace vontrel::os {

Error Error::system(std::uint32_t code) { return {code, system_message(code)}; }

Result<> start_detached(const fs::path& program, const std::vector<std::string>& args,
                        const fs::path& working_folder) {
  auto p = Process::start(program, args, working_folder);
  if (!p) return std::unexpected(p.error());
  return {};
}

LockOwner lock_owner(std::string_view owner, std::string_view user) {
  // Both come from the system in its one written form (a SID's canonical
  // text, a uid in decimal), so the same account is the same text.
  return !owner.empty() && owner == user ? LockOwner::ours : LockOwner::another_account;
}

Deadline::Deadline(std::uint32_t wait_ms)
    : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)) {}

std::uint32_t Deadline::left_ms() const {
  const auto now = std::chrono::steady_clock::now();
  if (now >= end_) return 0;
  // Rounded up, so that a wait not yet over never reads as over.
  return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(end_ - now).count());
}

void Deadline::pause(std::uint32_t most_ms) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left_ms(), most_ms)));
}

}  // namespace vontrel::os
