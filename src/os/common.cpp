// What the platform layer does alike on both platforms, on top of what each
// platform folder defines.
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

}  // namespace vontrel::os
