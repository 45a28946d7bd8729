// The Start-menu and desktop shortcuts to the product.
#pragma once

#include <filesystem>
#include <string>

#include "src/os/os.h"

namespace vontrel::setup {

// "Vontrel.lnk", or "Vontrel Prova.lnk" under the test identity.
std::string shortcut_name();

os::StatusResult<> create_shortcut(const std::filesystem::path& link, const std::filesystem::path& target);

// Deletes `link` only when it is a shell link whose target is `target`
// (ASCII letters compared without case). Never fails.
void remove_shortcut_if_ours(const std::filesystem::path& link, const std::filesystem::path& target);


}  // namespace vontrel::setup
