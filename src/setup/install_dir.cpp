#include "src/setup/install_dir.h"

#include "src/os/log.h"
#include "src/setup/identity.h"
#include "src/setup/paths.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

os::Result<ChosenDir> choose_dir(const std::optional<std::string>& given) {
  if (given) {
    if (auto usable = usable_dir(*given)) {
      os::log("cartella: " + os::to_utf8(*usable) + " (da --dir)");
      return ChosenDir{*usable, DirSource::given};
    }
    os::log("cartella da --dir ignorata: \"" + *given + "\" " +
        (is_absolute_path_text(*given) ? "non si risolve in un percorso completo" : "non è un percorso assoluto"));
  }
  if (auto installed = read_installed()) {
    os::log("cartella: " + os::to_utf8(installed->location) + " (dalla posizione registrata)");
    return ChosenDir{installed->location, DirSource::registered};
  }
  const fs::path name = os::from_utf8(display_name());
  fs::path folder;
  if (auto local = os::environment("LOCALAPPDATA")) {
    folder = os::from_utf8(*local) / name;
  } else {
    auto temp = os::temp_directory();
    if (!temp) return std::unexpected(temp.error());
    folder = *temp / name;
  }
  os::log("cartella: " + os::to_utf8(folder) + " (predefinita)");
  return ChosenDir{folder, DirSource::standard};
}

}  // namespace vontrel::setup
