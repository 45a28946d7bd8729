// The platform layer's files and paths, as tables of path forms and operations,
// and the text a path becomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/os/os.h"
#include "tests/support/os_cases.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;

using namespace os_cases;  // NOLINT: the shared codes and file helpers


// One folder per form a caller may hand the layer, none of which exists yet.
// On Windows each sits right under the drive's root, so making it walks all
// the way up to the root: that is where a walk that does not know the form
// stops in the wrong place ("\\?\C:" is no folder). On Linux they live in the
// temporary folder.
class PathForms : public testing::Test {
 protected:
  struct Form {
    std::string name;
    fs::path folder;  // in the form under test
    fs::path top;     // what to remove afterwards
    fs::path root;    // the form's root
  };

  void SetUp() override {
    const std::string unique = os::to_utf8(temp.path().filename());
    auto top = [&](const std::string& name) {
      return os::kPosixPaths ? temp / name : temp.path().root_path() / (unique + "-" + name);
    };
    // Past the classic 260-unit limit in the ordinary form, as a user's
    // chosen folder can be.
    fs::path deep = top("deep");
    for (int i = 0; deep.native().size() < 340; ++i) deep /= "folder-" + std::to_string(i);
    if (os::kPosixPaths) {
      forms = {{"absolute", top("absolute"), top("absolute"), "/"}, {"deep", deep, top("deep"), "/"}};
      return;
    }
    const std::string verbatim = "\\\\?\\";
    forms = {
        {"drive letter", top("drive"), top("drive"), temp.path().root_path()},
        {"verbatim", os::from_utf8(verbatim + os::to_wtf8(top("verbatim"))), top("verbatim"),
         os::from_utf8(verbatim + os::to_wtf8(temp.path().root_path()))},
        {"deep, drive letter", deep, top("deep"), temp.path().root_path()},
        // No UNC form: Wine finds no share behind \\localhost\C$,
        // \\127.0.0.1\C$ or \\?\UNC\localhost\C$ ("path not found" for a
        // folder that is there), so no file could be reached that way. The
        // UNC conversions are stated in the Win32 tests instead.
    };
  }

  void TearDown() override {
    for (const Form& form : forms) (void)os::remove_tree(form.top);
  }

  TempDir temp;
  std::vector<Form> forms;
};

TEST_F(PathForms, CreateDirectories) {
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name + ": " + os::to_utf8(form.folder));
    const fs::path& f = form.folder;
    // Every parent missing, up to the root: the walk must stop at the root
    // whatever its form.
    auto made = os::create_directories(f / "a" / "b");
    ASSERT_TRUE(made) << outcome(made);
    ASSERT_TRUE(os::exists(f / "a" / "b"));
    put(f / "file", "in the way");

    const struct {
      const char* comment;
      fs::path path;
      std::uint32_t code;
    } cases[] = {
        {"already there: nothing to do", f / "a" / "b", kOk},
        {"already there, trailing separator", f / "a" / "b" / "", kOk},
        {"missing below an existing folder", f / "a" / "c" / "d", kOk},
        {"the root itself", form.root, kOk},
        {"a file where the folder should be", f / "file", kAlreadyExists},
        {"a file where a parent should be", f / "file" / "sub", kAnyError},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.comment);
      auto r = os::create_directories(c.path);
      expect_code(r, c.code);
      if (c.code == kOk) {
        EXPECT_TRUE(os::exists(c.path));
      }
    }
    EXPECT_EQ(read_file(f / "file"), "in the way");
  }
}

TEST_F(PathForms, FileOperations) {
  enum class Target { none, file, read_only, in_missing_folder };
  using Operation = std::function<os::Result<>(const fs::path& from, const fs::path& to)>;
  const Operation rename = [](auto& from, auto& to) { return os::rename_replace(from, to); };
  const Operation copy = [](auto& from, auto& to) { return os::copy_file(from, to); };
  const Operation remove = [](auto&, auto& to) { return os::delete_file(to); };
  const Operation clear = [](auto&, auto& to) { return os::clear_read_only(to); };
  // What the installer does to put a file over one the user made read-only.
  const Operation clear_then_rename = [](auto& from, auto& to) {
    auto cleared = os::clear_read_only(to);
    return cleared ? os::rename_replace(from, to) : cleared;
  };

  // Each row starts from a fresh folder holding "source" (text "new") when
  // `source` is set, and "target" (text "old") as `target` says. `after` is
  // the target's text afterwards, nullptr when it is gone. A target that is
  // left is always writable: replaced by the writable source or cleared.
  const struct {
    const char* comment;
    const Operation& op;
    bool source;
    Target target;
    std::uint32_t code;
    bool source_after;
    const char* after;
  } cases[] = {
      {"move to a free name", rename, true, Target::none, kOk, false, "new"},
      {"move over an existing file replaces it", rename, true, Target::file, kOk, false, "new"},
      {"move over a read-only file once cleared", clear_then_rename, true, Target::read_only, kOk, false, "new"},
      {"move into a folder that is not there", rename, true, Target::in_missing_folder, kMissingFolder, true, nullptr},
      {"move of a missing file leaves the target", rename, false, Target::file, os::kFileNotFound, false, "old"},
      {"copy over an existing file replaces it", copy, true, Target::file, kOk, true, "new"},
      {"copy to a free name", copy, true, Target::none, kOk, true, "new"},
      {"copy of a missing file leaves the target", copy, false, Target::file, os::kFileNotFound, false, "old"},
      {"delete a file", remove, false, Target::file, kOk, false, nullptr},
      {"delete a read-only file", remove, false, Target::read_only, kOk, false, nullptr},
      {"delete a missing file", remove, false, Target::none, os::kFileNotFound, false, nullptr},
      {"delete in a folder that is not there", remove, false, Target::in_missing_folder, kMissingFolder, false, nullptr},
      {"clear a read-only file, its text kept", clear, false, Target::read_only, kOk, false, "old"},
      {"clear a missing file: nothing to do", clear, false, Target::none, kOk, false, nullptr},
      {"clear in a folder that is not there: nothing to do", clear, false, Target::in_missing_folder, kOk, false,
       nullptr},
  };

  for (const Form& form : forms) {
    SCOPED_TRACE(form.name + ": " + os::to_utf8(form.folder));
    int row = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.comment);
      const fs::path dir = form.folder / ("row-" + std::to_string(row++));
      ASSERT_TRUE(os::create_directories(dir));
      const fs::path source = dir / "source";
      const fs::path target = c.target == Target::in_missing_folder ? dir / "missing" / "target" : dir / "target";
      if (c.source) put(source, "new");
      if (c.target == Target::file || c.target == Target::read_only) put(target, "old");
      if (c.target == Target::read_only) make_read_only(target);

      expect_code(c.op(source, target), c.code);

      EXPECT_EQ(os::exists(source), c.source_after);
      if (c.source_after) {
        EXPECT_EQ(read_file(source), "new");
      }
      if (c.after) {
        EXPECT_EQ(read_file(target), c.after);
        EXPECT_FALSE(read_only(target));
      } else {
        EXPECT_FALSE(os::exists(target));
      }
    }
  }
}

// The walk must not recurse once per missing component: twelve thousand of
// them would overflow the stack and end the program. A file at the top of the chain
// leaves every level below it missing, so the whole depth is walked, yet the
// call fails at once instead of making thousands of folders (which Wine does
// in time that grows with the cube of the depth). A verbatim root on Windows,
// the one form that reaches 32,767 units.
TEST(CreateDirectories, ThousandsOfMissingLevelsComeBack) {
  TempDir temp;
  constexpr int kLevels = 12000;
  const std::string top = os::kPosixPaths ? os::to_wtf8(temp / "file") : "\\\\?\\" + os::to_wtf8(temp / "file");
  std::string chain = top;
  for (int i = 0; i < kLevels; ++i) chain += os::kPosixPaths ? "/d" : "\\d";
  put(temp / "file", "in the way");

  auto r = os::create_directories(os::from_utf8(chain));

  EXPECT_FALSE(r);
  EXPECT_EQ(read_file(temp / "file"), "in the way");
}

// What the system would make of a path the user typed; the layer's rules sit
// on top of it (no trailing separator except on a root).
TEST(FullPath, ResolvesAsTheSystemDoes) {
  struct Case {
    const char* comment;
    const char* in;
    const char* out;
  };
  const std::vector<Case> windows = {
      {"a parent step goes up", "C:\\a\\b\\..\\c", "C:\\a\\c"},
      {"a trailing dot is dropped", "C:\\a\\Dot.", "C:\\a\\Dot"},
      {"a trailing blank is dropped", "C:\\a\\blank ", "C:\\a\\blank"},
      {"forward slashes become backslashes", "C:/a/b", "C:\\a\\b"},
      {"a trailing separator is dropped", "C:\\a\\b\\", "C:\\a\\b"},
      {"but not on the drive's root", "C:\\", "C:\\"},
      {"a verbatim path is the name as written", "\\\\?\\C:\\a\\trail.", "\\\\?\\C:\\a\\trail."},
      {"a verbatim root keeps its separator", "\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"a parent step stops at the share", "\\\\server\\share\\x\\..\\..\\y", "\\\\server\\share\\y"},
      {"a share's folder", "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
  };
  const std::vector<Case> posix = {
      {"a parent step goes up", "/a/b/../c", "/a/c"},
      {"a trailing separator is dropped", "/a/b/", "/a/b"},
      {"but not on the root", "/", "/"},
      {"a parent step stops at the root", "/../a", "/a"},
      {"same-folder steps and doubled separators go", "/a/./b//c", "/a/b/c"},
  };
  for (const Case& c : os::kPosixPaths ? posix : windows) {
    SCOPED_TRACE(c.comment);
    auto full = os::full_path(os::from_utf8(c.in));
    ASSERT_TRUE(full) << full.error().text;
    EXPECT_EQ(os::to_utf8(*full), c.out);
  }
}

// A name that is not valid text must name the same file after a trip through
// the program's strings, or the installer works on some other folder.
TEST(Text, WtfKeepsWhatUtf8Replaces) {
  const struct {
    const char* comment;
    fs::path name;
    std::string shown;  // to_utf8
  } cases[] = {
      {"not valid text: Windows a lone surrogate, Linux a stray byte",
       os::kPosixPaths ? fs::path("x\xFFy") : fs::path(L"x\xD800y"),
       os::kPosixPaths ? "x\xFFy" : "x\xEF\xBF\xBDy"},  // Linux names are bytes, passed through
      {"valid text beyond ASCII", os::from_utf8("Cartella \xC3\xA8 \xE2\x82\xAC"), "Cartella \xC3\xA8 \xE2\x82\xAC"},
      {"a character outside the basic plane", os::from_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(os::from_utf8(os::to_wtf8(c.name)), c.name);
    EXPECT_EQ(os::to_utf8(c.name), c.shown);
  }
}


}  // namespace
}  // namespace vontrel
