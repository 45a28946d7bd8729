// Programs the platform layer starts: by full path only, in the folder asked
// for, with arguments that reach them unchanged.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "src/os/os.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;

// The child's folder decides where relative names land; the folder holds
// blanks, which must not reach a command line to be split there.
// Programs are started by full path only: one named bare is refused even when
// a program of that name sits in the current folder, where Windows would find it.
TEST(Process, ABareNameIsRefused) {
  TempDir temp;
  ASSERT_TRUE(os::copy_file(test::stand_in_product(), temp / "planted.exe"));
  const fs::path before = fs::current_path();
  fs::current_path(temp.path());
  auto started = os::Process::start(os::from_utf8("planted.exe"), {});
  fs::current_path(before);
  if (started) started->terminate();
  EXPECT_FALSE(started.has_value());
}

TEST(Process, StartsInTheWorkingFolder) {
  TempDir temp;
  const fs::path named = temp / "work folder";
  const fs::path inherited = temp / "inherited";
  ASSERT_TRUE(os::create_directories(named));
  ASSERT_TRUE(os::create_directories(inherited));
  // The child writes the folder it runs in to "out.txt" in that folder.
  fs::path program = "/bin/sh";
  std::vector<std::string> args = {"-c", "pwd > out.txt"};
  if (!os::kPosixPaths) {
    auto windows = os::environment("SystemRoot");
    ASSERT_TRUE(windows);
    program = os::from_utf8(*windows) / "system32" / "cmd.exe";
    args = {"/d", "/c", "cd>out.txt"};
  }

  // The test's own folder is what an unnamed one inherits.
  struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
  } in_folder(inherited);
  const struct {
    const char* comment;
    fs::path working_folder;
    fs::path expected;  // empty: the start fails
  } cases[] = {
      {"a named folder", named, named},
      {"none named: this process's folder", {}, inherited},
      {"a folder that is not there", temp / "missing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto child = os::Process::start(program, args, c.working_folder);
    if (c.expected.empty()) {
      EXPECT_FALSE(child);
      continue;
    }
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_EQ(child->wait(30000), 0);
    std::string out = read_file(c.expected / "out.txt");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, os::to_utf8(c.expected));
  }
}

// End to end: the folder name travels as an argument to the real installer,
// which reads it back from its own command line. A lone surrogate must not
// become U+FFFD on the way, or the product would go to a folder of that
// other name.
TEST(Process, InstallerGetsAFolderNameThatIsNotText) {
  test::UserFixture user;
  TempDir root;
  TempDir probe;
  const fs::path odd = os::kPosixPaths ? fs::path("x\xFFy") : fs::path(L"x\xD800y");
  const fs::path dir = root / odd;
  // NTFS and Linux hold such a name; Wine keeps names as UTF-8 on the Unix
  // side and refuses a lone surrogate with "file not found". There the
  // install must fail rather than go elsewhere. Asked of the C++ library, so
  // that a fault of the layer under test cannot choose the branch.
  std::error_code ec;
  const bool held = fs::create_directory(probe / odd, ec) && !ec;

  auto setup = os::Process::start(test::setup_program(), {"--silent", "--no-desktop", "--dir", os::to_wtf8(dir)});
  ASSERT_TRUE(setup) << setup.error().text;
  auto code = setup->wait(60000);
  if (!code) setup->terminate();
  ASSERT_TRUE(code) << "the installer did not end within a minute";

  // Compared as WTF-8: a path with a lone surrogate cannot even be printed
  // through the C++ library's narrow strings.
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(root.path())) made.push_back(os::to_wtf8(entry.path().filename()));
  auto entry = setup::read_installed();
  if (!held) {
    EXPECT_NE(*code, 0);
    EXPECT_EQ(made, std::vector<std::string>{}) << "a folder of another name was made";
    EXPECT_FALSE(entry) << os::to_utf8(entry->location);
    return;
  }
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(os::exists(dir / "vontrel.exe"));
  EXPECT_EQ(made, std::vector<std::string>{os::to_wtf8(odd)}) << "a folder of another name was made";
  ASSERT_TRUE(entry) << "no uninstall entry names a folder holding the product";
  EXPECT_EQ(os::to_wtf8(entry->location), os::to_wtf8(dir));
}


}  // namespace
}  // namespace vontrel
