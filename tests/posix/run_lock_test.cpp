// The stand-in's run lock against another account: its folder's name is the
// user's uid, which is no secret, and any account may make a folder in the
// system's temporary folder. Each row lets root make that folder (or its lock
// file) first, then a child process takes the lock as a user of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "src/os/os.h"
#include "src/setup/run_lock.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

struct Taken {
  std::uint32_t code = UINT32_MAX;  // 0: taken
  long long elapsed_ms = 0;
  std::string text;
};

// Runs `take` in a child process running as `uid`, with an environment that
// points anywhere but the system's temporary folder; `take` gives the error
// code (0: taken) and its text.
Taken take_as(uid_t uid, const std::function<std::pair<std::uint32_t, std::string>()>& take) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    ::setenv("TMPDIR", "/nonexistent", 1);
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    const auto began = std::chrono::steady_clock::now();
    const auto [code, text] = take();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const std::string line = std::to_string(code) + " " + std::to_string(ms.count()) + " " + text;
    (void)!::write(out[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string all;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Taken taken;
  if (std::sscanf(all.c_str(), "%u %lld", &taken.code, &taken.elapsed_ms) != 2) return {};
  const auto text_at = all.find(' ', all.find(' ') + 1);
  if (text_at != std::string::npos) taken.text = all.substr(text_at + 1);
  return taken;
}

TEST(RunLock, TheUsersFolderMadeByAnotherAccountIsRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play another account";
  // A uid no account of this machine has, so no other test's runs share it.
  const uid_t uid = 3000000 + static_cast<uid_t>(::getpid() % 100000);
  const fs::path folder = "/tmp/vontrel-" + std::to_string(uid);
  const std::string name = "vontrel.test.foreign";
  const fs::path file = folder / ("." + name + ".lock");
  auto make = [&](uid_t owner, fs::perms perms) {
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    fs::permissions(folder, perms);
  };
  const struct {
    const char* comment;
    std::function<void()> before;
    std::uint32_t expected;   // 0: taken
    const char* named;        // what the refusal names
  } cases[] = {
      {"nothing there: the user's own folder is made", [] {}, 0, ""},
      {"the user's own folder, private: taken", [&] { make(uid, fs::perms::owner_all); }, 0, ""},
      {"made first by another account, open to all", [&] { make(0, fs::perms::all); }, os::kHeldByAnotherAccount,
       "appartiene all’utente 0"},
      {"made first by another account, closed to the user", [&] { make(0, fs::perms::owner_all); },
       os::kHeldByAnotherAccount, "appartiene all’utente 0"},
      {"the user's own, but others may write in it", [&] { make(uid, fs::perms::all); }, os::kHeldByAnotherAccount,
       "è scrivibile da altri account"},
      {"a link in its place, to a folder of the user's",
       [&] {
         fs::create_directory(folder.string() + ".real");
         ASSERT_EQ(::chown((folder.string() + ".real").c_str(), uid, uid), 0);
         fs::permissions(folder.string() + ".real", fs::perms::owner_all);
         fs::create_directory_symlink(folder.string() + ".real", folder);
       },
       os::kHeldByAnotherAccount, "non è una cartella"},
      {"the user's folder with a lock file another account put there",
       [&] {
         make(uid, fs::perms::owner_all);
         { std::ofstream(file.string()) << ""; }
         ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
         fs::permissions(file, fs::perms::all);
       },
       os::kHeldByAnotherAccount, "appartiene all’utente 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    fs::remove_all(folder);
    fs::remove_all(folder.string() + ".real");
    c.before();
    const Taken taken = take_as(uid, [&] {
      auto lock = os::RunLock::acquire(name, 3000);
      return lock ? std::pair(0u, std::string()) : std::pair(lock.error().code, lock.error().text);
    });
    EXPECT_EQ(taken.code, c.expected) << taken.text;
    EXPECT_LT(taken.elapsed_ms, 1000) << "a name that is not the user's is not waited for";
    if (c.expected == 0) {
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, uid);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << "the user's alone";
    } else {
      EXPECT_NE(taken.text.find(c.named), std::string::npos) << taken.text;
      EXPECT_NE(taken.text.find(folder.string()), std::string::npos) << "names where: " << taken.text;
    }
  }

  // What a run says then, in the window and in a silent run alike.
  fs::remove_all(folder);
  fs::remove_all(folder.string() + ".real");
  make(0, fs::perms::all);
  const Taken claimed = take_as(uid, [] {
    auto lock = setup::claim_run(setup::kSilentRunWaitMs);
    return lock ? std::pair(0u, std::string()) : std::pair(1u, lock.error());
  });
  EXPECT_EQ(claimed.text,
            "Il blocco che tiene separate le installazioni e le rimozioni di Vontrel è stato preso da un altro account (" +
                folder.string() + " appartiene all’utente 0). Chiedi all’amministratore del computer di liberarlo, poi "
                "riprova.");
  EXPECT_LT(claimed.elapsed_ms, 1000) << "not the five minutes of a held lock";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vontrel
