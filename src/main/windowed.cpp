#include "src/main/windowed.h"

#include "src/os/os.h"

namespace vontrel::startup {

int run_windowed(const std::filesystem::path&, const std::filesystem::path&, bool) {
  os::message_box("L’installazione non si è avviata: la finestra di installazione non è ancora disponibile; usa --silent.",
                  0x10);
  return 1;
}

}  // namespace vontrel::startup
