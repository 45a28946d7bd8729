// The page's end of the bridge, shared by every backend.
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

}  // namespace vontrel::host
