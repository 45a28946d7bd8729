// Installing the product into a folder.
#pragma once

#include <filesystem>

#include "src/setup/outcome.h"
#include "src/setup/payload.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Unpacks the embedded product into `dir`, places the running program there as
// the uninstaller, creates the shortcuts (the desktop one when `desktop`) and
// registers the install.
Outcome install(const fs::path& dir, bool desktop, const Report& report);

// The extraction alone: decodes `payload` on `threads` threads into
// `dir`/vontrel.exe through vontrel.exe.new, requiring exactly its size and
// checksum (payload.h). On failure the temporary file is gone and an earlier
// vontrel.exe is untouched.
Outcome extract_product(const fs::path& dir, const Payload& payload, unsigned threads, const Report& report);

// Copies the running program to `dir`/uninstall.exe through uninstall.exe.new,
// replacing a read-only one; nothing to do when it runs from there. On failure
// the temporary copy is gone and an earlier uninstall.exe is untouched.
Outcome place_uninstaller(const fs::path& dir);

}  // namespace vontrel::setup
