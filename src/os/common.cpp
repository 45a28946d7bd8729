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

}  // namespace vontrel::os
