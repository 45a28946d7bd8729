// The uninstall entry in the current user's hive: what lists the product
// among the installed programs, and the installer's memory of an install.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "src/os/os.h"

namespace vontrel::setup {

struct InstalledEntry {
  std::string version;
  std::filesystem::path location;
};

std::optional<InstalledEntry> read_installed();

}  // namespace vontrel::setup
