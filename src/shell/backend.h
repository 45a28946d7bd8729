// The backend this build links (gtk/ or webview2/), as the entry starts it.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "src/host/shell.h"

namespace vontrel::shell {

// Builds the backend's application. The error is the shell's own text.
os::Checked<std::unique_ptr<host::Shell>, std::string> create_shell();

// Makes sure the backend's webview runtime can be used: true when it can;
// false when it cannot and the user has been told why (the program then ends
// with exit code 1).
[[nodiscard]] bool ensure_webview_runtime();

}  // namespace vontrel::shell
