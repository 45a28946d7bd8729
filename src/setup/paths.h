// The rules that decide which folder the engine works on. One place, so the
// command line, the registered location and the relaunch agree on a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/os/os.h"

namespace vontrel::setup {

// Equal length, ASCII letters matched without case, every other byte exact.
// On UTF-8 text this compares characters: no byte of a multi-byte sequence
// is ASCII.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// "uninstall.exe" compared ASCII-case-insensitively.
bool is_uninstaller_name(std::string_view file_name);

// "vontrel" compared ASCII-case-insensitively: a folder the product may be
// installed into as it is.
bool is_product_folder_name(std::string_view name);

// Paths compared component by component in the system's own units (UTF-16 on
// Windows, bytes on Linux), never through text meant for showing, where two
// different names can read alike: letter case counts except in a drive
// letter; repeated and trailing separators do not.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Two shortcut targets, unit by unit, ASCII letters matched without case.
bool same_link_target(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `text` is an absolute path: Windows' rule
// (os::is_absolute_windows_path), POSIX paths on the Linux build.
bool is_absolute_path_text(std::string_view text);

// The folder `text` names, when it may be installed into or removed from: it
// is absolute (os::is_absolute_windows_path; POSIX paths on the Linux build), and it comes
// back resolved once, as the system resolves it (`os::full_path`), so that the
// text the engine works on, the one the registry stores and the one the
// uninstaller hands to its copy are the same. nullopt for anything else.
std::optional<std::filesystem::path> usable_dir(std::string_view text);

// The folder a pick in the folder dialog names: the pick itself when its last
// component is the product's folder name, else a "Vontrel" folder inside it;
// resolved by the same rule as --dir. nullopt when that rule refuses it.
std::optional<std::filesystem::path> name_picked_dir(std::filesystem::path chosen);

}  // namespace vontrel::setup
