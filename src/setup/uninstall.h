// Removing the product from a folder, and the temporary copy's self-deletion.
#pragma once

#include "src/setup/setup.h"

namespace vontrel::setup {

Outcome uninstall(const fs::path& dir, bool purge, const Report& report);


// Arranges the deletion of the running program when it is a temporary
// uninstaller copy; does nothing otherwise. Never fails.
void schedule_self_delete(const fs::path& exe);

}  // namespace vontrel::setup
