#include "src/setup/in_use.h"

#include "src/os/files.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"

namespace vontrel::setup {

Outcome check_not_in_use(const fs::path& file) {
  auto opened = os::File::open_existing_exclusive(file);
  if (opened || is_not_found(opened.error().code)) return {};
  return std::unexpected(failure_message(opened.error()));
}

Outcome check_not_running(const fs::path& dir) { return check_not_in_use(product_path(dir)); }

}  // namespace vontrel::setup
