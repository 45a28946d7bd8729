// The windowed way: the installer window and its event loop.
#pragma once

#include <filesystem>

namespace vontrel::startup {

int run_windowed(const std::filesystem::path& running, const std::filesystem::path& folder, bool removing);

}  // namespace vontrel::startup
