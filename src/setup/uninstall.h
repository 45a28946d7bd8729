// Removing the product from a folder, and the temporary copy's self-deletion.
#pragma once

#include "src/setup/setup.h"

namespace vontrel::setup {

Outcome uninstall(const fs::path& dir, bool purge, const Report& report);

// Deletes a file, retrying for about three seconds while it is in use.
// A file that is not there counts as deleted.
os::Result<> delete_with_retry(const fs::path& file);

// Arranges the deletion of the running program when it is a temporary
// uninstaller copy; does nothing otherwise. Never fails.
void schedule_self_delete(const fs::path& exe);

}  // namespace vontrel::setup
