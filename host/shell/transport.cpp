// What every shell backend shares: the page's end of the bridge and the
// final-exit call.
#include "host/shell/shell.h"

namespace vontrel::host {

std::string transport_script(std::string_view post_native) {
  return "(() => {\n"
         "  if (window.__setupTransport) return;\n"
         "  const post = (text) => " +
         std::string(post_native) +
         "(String(text));\n"
         "  Object.defineProperty(window, '__setupTransport', {\n"
         "    value: { post, onmessage: null },\n"
         "    writable: false, configurable: false,\n"
         "  });\n"
         "})();\n";
}

void call_final_exit(const std::function<void()>& final_exit) {
  if (!final_exit) return;
  try {
    final_exit();
  } catch (...) {
  }
}

}  // namespace vontrel::host
