#include "src/setup/delete_with_retry.h"

#include <chrono>
#include <thread>

#include "src/setup/failure.h"

namespace vontrel::setup {

os::Result<> delete_with_retry(const std::filesystem::path& file) {
  constexpr int kRetries = 30;
  for (int attempt = 0;; ++attempt) {
    auto r = os::delete_file(file);
    if (r || is_not_found(r.error().code)) return {};
    if (attempt == kRetries) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vontrel::setup
