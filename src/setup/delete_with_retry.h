// Deleting a file that someone may still hold for a moment: the uninstaller
// that just started our copy, the shell reading a shortcut for its icon.
#pragma once

#include <filesystem>

#include "src/os/os.h"

namespace vontrel::setup {

// Deletes a file, retrying for about three seconds while it is in use.
// A file that is not there counts as deleted.
os::Result<> delete_with_retry(const std::filesystem::path& file);

}  // namespace vontrel::setup
