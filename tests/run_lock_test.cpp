// One run at a time: the run lock, whose it is, and the uninstaller's
// hand-over to its copy, between real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "src/os/os.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;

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


}  // namespace
}  // namespace vontrel
