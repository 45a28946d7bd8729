// Whether a file of the install is in use: run by a process, or held open by
// one without sharing. Nothing is replaced or removed while it is.
#pragma once

#include <filesystem>

#include "src/setup/outcome.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Succeeds when `file` is absent or can be opened exclusively: no process
// runs it or holds it open. Otherwise the sentence that says so.
Outcome check_not_in_use(const fs::path& file);
// check_not_in_use for the product in `dir`.
Outcome check_not_running(const fs::path& dir);

}  // namespace vontrel::setup
