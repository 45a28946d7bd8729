#include "src/setup/uninstall_entry.h"

namespace vontrel::setup {

std::optional<InstalledEntry> read_installed() { return std::nullopt; }

}  // namespace vontrel::setup
