// What the tests share: a scoped temporary folder, environment overrides
// undone at the end of a test, and the built programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/os/os.h"

namespace vontrel::test {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, deleted with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

fs::path stand_in_product();  // the unpadded stand-in editor
fs::path setup_program();     // the built installer

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& data);

// The user's folders for one test: HOME and the XDG folders point into a
// temporary folder (on Linux, the stand-in registry and known folders live
// there), the test identity is on, and its uninstall entry starts absent.
class UserFixture {
 public:
  UserFixture();
  ~UserFixture();
  const fs::path& home() const { return home_.path(); }

 private:
  TempDir home_;
  ScopedEnv identity_, home_env_, data_env_, desktop_env_;
};

// Starts the stand-in product from `exe` and waits until it is running and
// idle, so it holds its executable.
os::Process start_product(const fs::path& exe);

// Waits (at most 10 s) until nothing holds `file` open: under Wine the shell
// reads a new shortcut's target for its icon for a moment after it is saved.
void wait_until_free(const fs::path& file);

// A folder that even root cannot create: the permission failure on this machine.
fs::path unwritable_folder();

}  // namespace vontrel::test
