#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "src/setup/shortcuts.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::test {

TempDir::TempDir() {
  // Wine hands out the same process ids run after run, so the name also
  // carries the time.
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = os::temp_directory().value() / ("vontrel-test-" + std::to_string(os::process_id()) + "-" + std::to_string(now) + "-" +
                                  std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // Through the platform layer, which also deletes read-only files.
  (void)os::remove_tree(path_);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(os::environment(name_)) {
  os::set_environment(name_, value);
}

ScopedEnv::~ScopedEnv() { os::set_environment(name_, old_); }

UserFixture::UserFixture()
    : identity_("VONTREL_SETUP_TEST", "1"),
      home_env_("HOME", os::to_utf8(home_.path())),
      data_env_("XDG_DATA_HOME", os::to_utf8(home_.path() / "data")),
      desktop_env_("XDG_DESKTOP_DIR", os::to_utf8(home_.path() / "Desktop")) {
  (void)os::reg_delete_tree(setup::uninstall_key_path());
  for (auto folder : {os::KnownFolder::programs, os::KnownFolder::desktop})
    if (auto f = os::known_folder(folder)) {
      fs::create_directories(*f);
      std::error_code ec;
      fs::remove(*f / os::from_utf8(setup::shortcut_name()), ec);
    }
}

UserFixture::~UserFixture() {
  (void)os::reg_delete_tree(setup::uninstall_key_path());
  for (auto folder : {os::KnownFolder::programs, os::KnownFolder::desktop})
    if (auto f = os::known_folder(folder)) {
      std::error_code ec;
      fs::remove(*f / os::from_utf8(setup::shortcut_name()), ec);
    }
}

os::Process start_product(const fs::path& exe) {
  auto process = os::Process::start(exe, {});
  if (!process) {
    ADD_FAILURE() << "the stand-in product did not start: " << process.error().text;
    return {};
  }
  process->wait_until_idle(10000);
  return std::move(*process);
}

void wait_until_free(const fs::path& file) {
  for (int i = 0; i < 200; ++i) {
    auto probe = os::File::open_existing_exclusive(file);
    if (probe || probe.error().code != os::kSharingViolation) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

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
