// What every shell backend shares: the page's end of the bridge and the
// final-exit call.
#include "host/shell/shell.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

namespace vontrel::host {

std::string transport_script(std::string_view post_native, std::string_view secret) {
  // Frames get nothing: whatever their origin, the page's own document is
  // the only one that speaks to the native side. The secret is a literal in
  // the closure, which no document of another origin can read.
  return "(() => {\n"
         "  if (window.__setupTransport || window !== window.top) return;\n"
         "  const post = (text) => " +
         std::string(post_native) + "(" +
         (secret.empty() ? std::string() : nlohmann::json(std::string(secret)).dump() + " + ") +
         "String(text));\n"
         "  Object.defineProperty(window, '__setupTransport', {\n"
         "    value: { post, onmessage: null },\n"
         "    writable: false, configurable: false,\n"
         "  });\n"
         "})();\n";
}

std::string transport_secret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    secret += part;
  }
  return secret + ":";
}

void call_final_exit(const std::function<void()>& final_exit) {
  if (!final_exit) return;
  try {
    final_exit();
  } catch (...) {
  }
}

}  // namespace vontrel::host
