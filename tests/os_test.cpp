// The platform layer's promise, as tables of path forms and operations.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "src/os/os.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kAnyError = UINT32_MAX;  // fails, whatever the code
constexpr std::uint32_t kAlreadyExists = 183;
// A name in a folder that is not there: Windows says so, Linux has only ENOENT.
const std::uint32_t kMissingFolder = os::kPosixPaths ? os::kFileNotFound : os::kPathNotFound;

std::string outcome(const os::Result<>& r) { return r ? "ok" : std::to_string(r.error().code) + " " + r.error().text; }

void expect_code(const os::Result<>& r, std::uint32_t code) {
  if (code == kOk)
    EXPECT_TRUE(r) << outcome(r);
  else if (code == kAnyError)
    EXPECT_FALSE(r);
  else
    EXPECT_EQ(r ? kOk : r.error().code, code) << outcome(r);
}

// Through the layer, which takes every path form; the streams of the C++
// library would need the extended-length form past 260 units on Windows.
void put(const fs::path& file, const std::string& text) {
  auto f = os::File::create_for_write(file);
  ASSERT_TRUE(f) << os::to_utf8(file) << ": " << f.error().text;
  ASSERT_TRUE(f->write_all(std::as_bytes(std::span(text))));
}

bool read_only(const fs::path& file) {
  return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void make_read_only(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_TRUE(read_only(file)) << os::to_utf8(file);
}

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

// One holder at a time, across threads as across processes: another taker
// waits as long as it is told to, and gets the lock once it is let go.
TEST(RunLock, OneHolderAtATime) {
  const std::string name = "vontrel.test.lock." + std::to_string(os::process_id());
  // Takes the lock on a thread of its own and lets it go there again, as a
  // Windows mutex must be; gives the error code, 0 when it was taken.
  auto take_elsewhere = [](const std::string& lock_name, std::uint32_t wait_ms) {
    std::uint32_t code = 0;
    std::thread([&] {
      auto lock = os::RunLock::acquire(lock_name, wait_ms);
      if (!lock) code = lock.error().code;
    }).join();
    return code;
  };

  auto held = os::RunLock::acquire(name, 0);
  ASSERT_TRUE(held) << held.error().text;
  EXPECT_EQ(take_elsewhere(name, 0), os::kTimeout);
  EXPECT_EQ(take_elsewhere(name, 300), os::kTimeout) << "a bounded wait ends";
  EXPECT_EQ(take_elsewhere(name + ".other", 0), 0u) << "another name is another lock";

  // Let go while another thread waits: that one gets it.
  std::uint32_t waited = 1;
  std::thread waiter([&] {
    auto lock = os::RunLock::acquire(name, 10000);
    waited = lock ? 0 : lock.error().code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  *held = os::RunLock();
  waiter.join();
  EXPECT_EQ(waited, 0u);
  EXPECT_EQ(take_elsewhere(name, 0), 0u) << "let go by a thread that ended";
}

// Whose is an object found under the lock's name. Only the user itself: not
// a group the user is in, not an account whose id merely begins like the
// user's, not an owner that could not be read.
TEST(RunLock, WhoseTheLockIs) {
  using enum os::LockOwner;
  const struct {
    const char* comment;
    const char* owner;
    const char* user;
    os::LockOwner expected;
  } cases[] = {
      {"the user's own", "S-1-5-21-1004336348-1177238915-682003330-1001",
       "S-1-5-21-1004336348-1177238915-682003330-1001", ours},
      {"another user of the machine", "S-1-5-21-1004336348-1177238915-682003330-1002",
       "S-1-5-21-1004336348-1177238915-682003330-1001", another_account},
      {"an id that begins like the user's", "S-1-5-21-1004336348-1177238915-682003330-10011",
       "S-1-5-21-1004336348-1177238915-682003330-1001", another_account},
      {"the Administrators group, an elevated token's default owner", "S-1-5-32-544",
       "S-1-5-21-1004336348-1177238915-682003330-1001", another_account},
      {"the machine's own account", "S-1-5-18", "S-1-5-21-1004336348-1177238915-682003330-1001", another_account},
      {"an owner that could not be read", "", "S-1-5-21-1004336348-1177238915-682003330-1001", another_account},
      {"neither could be read", "", "", another_account},
      {"a uid: the user's own", "1000", "1000", ours},
      {"a uid: root's, for another user", "0", "1000", another_account},
  };
  for (const auto& c : cases) EXPECT_EQ(os::lock_owner(c.owner, c.user), c.expected) << c.comment;
}

// The uninstaller's hand-over between two real processes: the starter hears
// its copy's word, or sees the copy's end, never waits longer than told; the
// copy finds the hand-over only as the named starter's, takes it out of its
// environment, and sees its starter end.
TEST(Handover, WordEndAndTheStartersEnd) {
  const fs::path program = VONTREL_TEST_HANDOVER_COPY;
  TempDir temp;
  const struct {
    const char* comment;
    const char* action;
    bool wrong_starter;  // the copy is told another starter's id
    std::uint32_t timeout_ms;
    bool word;           // what the starter's wait says
    const char* found;   // what the copy found
  } cases[] = {
      {"the copy says it holds the lock: heard at once", "raise", false, 60000, true, "taken=1 variable=0"},
      {"the copy ends without a word: the wait ends with it", "end", false, 60000, false, "taken=1 variable=0"},
      {"the copy runs on without a word: the wait is bounded", "stay", false, 300, false, "taken=1 variable=0"},
      {"a copy named after another process takes nothing", "raise", true, 300, false, "taken=0 variable=0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const fs::path out = temp / ("copy-" + std::to_string(++n) + ".txt");
    const std::uint32_t starter = c.wrong_starter ? os::process_id() + 4 : os::process_id();
    auto handover = os::Handover::start(program, {"copy", std::to_string(starter), os::to_utf8(out), c.action, "0"});
    ASSERT_TRUE(handover) << handover.error().text;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(handover->wait_or_end(c.timeout_ms), c.word);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << "it waited for nothing";
    // The copy may still be writing its first line when the file appears.
    for (int i = 0; i < 100 && !read_file(out).contains('\n'); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(read_file(out).starts_with(c.found)) << read_file(out);
    handover->copy().terminate();
  }

  // A starter that lingers after the word: its copy waits for its end.
  const fs::path out = temp / "lingering.txt";
  auto starter = os::Process::start(program, {"start", os::to_utf8(out), "1500"});
  ASSERT_TRUE(starter) << starter.error().text;
  EXPECT_EQ(starter->wait(30000), 0);
  for (int i = 0; i < 100 && !read_file(out).contains("ended="); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(os::from_utf8(os::to_utf8(out) + ".start")), "word=1\n");
  unsigned ended = 0, after = 0;
  const std::string found = read_file(out);
  ASSERT_EQ(std::sscanf(found.c_str(), "taken=1 variable=0\nended=%u after=%u", &ended, &after), 2) << found;
  EXPECT_EQ(ended, 1u) << "the copy saw its starter end";
  EXPECT_GE(after, 1000u) << "not before the starter ended";
}

// Every run of the user's meets the same lock, whatever its environment
// says: a run from cron or su has no runtime folder and may have another
// temporary folder, and must still wait for the one started from the desktop.
// (Windows keeps the lock in the object namespace, where these variables
// change nothing; the rows hold there too.)
TEST(RunLock, OneLockWhateverTheEnvironment) {
  TempDir temp;
  for (const char* folder : {"runtime-a", "runtime-b", "tmp-a", "tmp-b"}) {
    fs::create_directory(temp / folder);
    fs::permissions(temp / folder, fs::perms::owner_all);
  }
  auto in = [&](const char* folder) { return std::optional<std::string>(os::to_utf8(temp / folder)); };
  struct Environment {
    const char* comment;
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
    std::optional<std::string> tmp_dir;      // TMPDIR
  };
  const Environment desktop{"the desktop's run", in("runtime-a"), in("tmp-a")};
  const Environment others[] = {
      {"no runtime folder, another temporary folder (cron, su)", std::nullopt, in("tmp-b")},
      {"another private runtime folder", in("runtime-b"), in("tmp-a")},
      {"neither variable", std::nullopt, std::nullopt},
  };
  const std::string name = "vontrel.test.environment." + std::to_string(os::process_id());
  auto take = [&](const Environment& e, std::uint32_t wait_ms) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", e.runtime_dir), tmp("TMPDIR", e.tmp_dir);
    return os::RunLock::acquire(name, wait_ms);
  };
  auto held = take(desktop, 0);
  ASSERT_TRUE(held) << held.error().text;
  for (const auto& other : others) {
    SCOPED_TRACE(other.comment);
    std::uint32_t code = 0;
    // Another thread: a Windows mutex is its holder thread's own.
    std::thread([&] {
      auto lock = take(other, 0);
      code = lock ? 0 : lock.error().code;
    }).join();
    EXPECT_EQ(code, os::kTimeout) << "two runs of one user held the lock at once";
  }
}

// The log is the process's for the rest of its life, so one folder serves
// every case and outlives the log's file: made before the log is opened, it
// is removed after the file is closed.
const TempDir& log_folder() {
  static const TempDir folder;
  return folder;
}

TEST(Log, OneStampedLinePerEventAppendedToWhatIsThere) {
  const fs::path file = log_folder() / "run.log";
  put(file, "riga di prima\n");
  ASSERT_TRUE(os::open_log(file));
  os::log("primo passo");
  os::log("due\r\nrighe\nin una");
  const std::string pid = std::to_string(os::process_id());
  const std::string text = read_file(file);
  std::istringstream lines(text);
  std::string got;
  ASSERT_TRUE(std::getline(lines, got));
  EXPECT_EQ(got, "riga di prima");
  const std::regex stamped(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[)" + pid + R"(\] (.*))");
  std::vector<std::string> events;
  while (std::getline(lines, got)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, stamped)) << got;
    events.push_back(m[1]);
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(events, (std::vector<std::string>{"primo passo", "due  righe in una"})) << text;
}

// The uninstaller and its copy write to one log at the same time: every line
// of both arrives whole. (Wine appends through a handle opened for appending
// by seeking to the end first, so without a lock two writers lost lines.)
TEST(Log, TwoProcessesWritingAtOnceLoseNoLine) {
  const fs::path file = log_folder() / "two.log";
  constexpr int kLines = 20000;  // enough for the two to overlap, whichever starts first
  std::vector<os::Process> writers;
  for (const char* tag : {"A", "B"}) {
    auto writer = os::Process::start(fs::path(VONTREL_TEST_HANDOVER_COPY), {"log", os::to_utf8(file), tag, std::to_string(kLines)});
    ASSERT_TRUE(writer) << writer.error().text;
    writers.push_back(std::move(*writer));
  }
  for (auto& writer : writers) ASSERT_EQ(writer.wait(60000), 0);
  std::istringstream lines(read_file(file));
  const std::regex event(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d+\] ([AB]) (\d+))");
  int seen[2] = {0, 0};
  std::string got;
  while (std::getline(lines, got)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, event)) << "a line cut or run into another: " << got;
    ++seen[m[1] == "A" ? 0 : 1];
  }
  EXPECT_EQ(seen[0], kLines);
  EXPECT_EQ(seen[1], kLines);
}

TEST(Log, AFileThatCannotBeOpenedIsNamedWithTheSystemError) {
  const fs::path file = log_folder() / "manca" / "run.log";
  auto opened = os::open_log(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, kMissingFolder);
  EXPECT_EQ(os::log_failure_text(file, opened.error()),
            "Il file di log " + os::to_utf8(file) + " non si può scrivere: " + opened.error().text + " (os error " +
                std::to_string(kMissingFolder) + ")");
}

}  // namespace
}  // namespace vontrel
