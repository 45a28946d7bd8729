// The Windows backend of the shell.
#include "host/shell/shell.h"

namespace vontrel::host {

std::expected<std::unique_ptr<Shell>, std::string> create_shell() {
  return std::unexpected(std::string("la finestra di installazione non è ancora disponibile su Windows; usa --silent"));
}

void ensure_webview_runtime() {}

}  // namespace vontrel::host
