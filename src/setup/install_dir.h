// The install folder a run works on, chosen once for the silent and the
// windowed way: the folder rules of paths.h over --dir, then the registered
// install, then the default.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "src/os/os.h"

namespace vontrel::setup {

// Where the folder a run works on came from.
enum class DirSource { given, registered, standard };

struct ChosenDir {
  std::filesystem::path dir;
  DirSource source;
};

// The folder a run works on: `given` (--dir) when usable_dir takes it,
// else the registered install's folder, else LOCALAPPDATA (or the temporary
// folder) joined with the display name. The choice goes to the log with where
// it came from; a --dir passed over is named there with its reason, so a
// removal of the registered install does not look as though it ignored the
// command line. Fails only when neither LOCALAPPDATA nor a temporary folder
// is there to hold the default.
os::Result<ChosenDir> choose_dir(const std::optional<std::string>& given);

}  // namespace vontrel::setup
