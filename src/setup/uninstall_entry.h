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

// Software\Microsoft\Windows\CurrentVersion\Uninstall\ + the display name.
std::string uninstall_key_path();

os::StatusResult<> write_uninstall_entry(const std::filesystem::path& dir);
// The registered install, when its folder still holds the product.
std::optional<InstalledEntry> read_installed();
// Deletes the entry only when it describes `dir`. Never fails.
void remove_uninstall_entry(const std::filesystem::path& dir);



}  // namespace vontrel::setup
