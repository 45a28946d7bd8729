#include "src/setup/uninstall.h"

namespace vontrel::setup {

Outcome uninstall(const fs::path&, bool, const Report&) {
  return std::unexpected(std::string("Operazione non riuscita: rimozione non disponibile"));
}

void schedule_self_delete(const fs::path&) {}

}  // namespace vontrel::setup
