#include "tests/support/test_support.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace vontrel::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = os::temp_directory() /
          ("vontrel-test-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(os::environment(name_)) {
  os::set_environment(name_, value);
}

ScopedEnv::~ScopedEnv() { os::set_environment(name_, old_); }

fs::path stand_in_product() { return os::from_utf8(VONTREL_TEST_PRODUCT); }
fs::path setup_program() { return os::from_utf8(VONTREL_TEST_SETUP); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

fs::path unwritable_folder() {
  // /sys refuses new entries even to root; Wine sees it through drive Z:.
  return os::kPosixPaths ? fs::path("/sys/vontrel-test/folder") : os::from_utf8("Z:\\sys\\vontrel-test\\folder");
}

}  // namespace vontrel::test
