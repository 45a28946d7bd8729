// The shell's known folders and its links.
#pragma once

#include <string>

#include "src/os/result.h"

namespace vontrel::os {

enum class KnownFolder { programs, desktop };
StatusResult<fs::path> known_folder(KnownFolder folder);

// Saves a link (a .lnk file of the Windows shell) at `link` pointing at `target`, with a description.
StatusResult<> create_link(const fs::path& link, const fs::path& target, const std::string& description);
// The target a link names, read into a buffer of 1,024 UTF-16 units:
// a longer target comes back cut short. Every unit is kept as the shell gave it.
StatusResult<fs::path> read_link_target(const fs::path& link);

}  // namespace vontrel::os
