// Removing the product from a folder, and the temporary copy's self-deletion.
#pragma once

#include <filesystem>

#include "src/setup/outcome.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

Outcome uninstall(const fs::path& dir, bool purge, const Report& report);


// Arranges the deletion of the running program when it is a temporary
// uninstaller copy; does nothing otherwise. Never fails.
void schedule_self_delete(const fs::path& exe);

}  // namespace vontrel::setup
