// The run lock and the hand-over on the Linux stand-in.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "src/os/deadline.h"
#include "src/os/os.h"
#include "src/os/posix/posix.h"

extern char** environ;

namespace vontrel::os {

void LockKind::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }  // lets the lock go

namespace {

// Worded here: the platform layer is below the engine's texts (src/setup/texts.h) and cannot include them.
Error held_by_another_account(const fs::path& where, const std::string& found) {
  return {kHeldByAnotherAccount, where.string() + " " + found};
}

// What `st` says of a folder or file in the way of the user's lock: nothing
// when it is the user's own and no other account may write it.
std::optional<Error> not_the_users(const fs::path& where, const struct stat& st, bool folder) {
  if (folder && !S_ISDIR(st.st_mode)) return held_by_another_account(where, "non è una cartella");
  if (lock_owner(std::to_string(st.st_uid), std::to_string(::getuid())) != LockOwner::ours)
    return held_by_another_account(where, "appartiene all’utente " + std::to_string(st.st_uid));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return held_by_another_account(where, "è scrivibile da altri account");
  return std::nullopt;
}

// Where the user's lock lives: a folder of the user's own in the system's
// temporary folder, named after the uid alone. Not $XDG_RUNTIME_DIR nor
// $TMPDIR: a run from cron or su and one from the desktop must meet the same
// lock. Since any account may make that folder first, one that is not the
// user's, or that others may write, is refused.
Result<fs::path> private_run_folder() {
  const fs::path own = "/tmp/vontrel-" + std::to_string(::getuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_error(errno));
  struct stat st{};
  if (::lstat(own.c_str(), &st) != 0) return std::unexpected(errno_error(errno));
  if (auto refused = not_the_users(own, st, true)) return std::unexpected(*refused);
  return own;
}

Result<Handle<LockKind>> open_lock_file(const std::string& name) {
  auto folder = private_run_folder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path file = *folder / ("." + name + ".lock");
  Handle<LockKind> fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(errno == EACCES ? held_by_another_account(file, "non si apre per questo utente")
                                                  : errno_error(errno));
  // Only root could have put another account's file in there; it is still
  // not ours to share.
  struct stat st{};
  if (::fstat(static_cast<int>(fd.get()), &st) != 0) return std::unexpected(errno_error(errno));
  if (auto refused = not_the_users(file, st, false)) return std::unexpected(*refused);
  return fd;
}

}  // namespace

Result<RunLock> RunLock::acquire(const std::string& name, std::uint32_t wait_ms) {
  const Deadline deadline(wait_ms);
  // Another account's folder stays until someone removes it; anything else
  // is waited for as a held lock is, as on Windows.
  auto fd = open_until(deadline, 20, [&] { return open_lock_file(name); });
  if (!fd) return std::unexpected(fd.error());
  while (::flock(static_cast<int>(fd->get()), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error(errno));
    if (deadline.passed()) return std::unexpected(Error::system(kTimeout));
    deadline.pause(20);
  }
  return RunLock(std::move(*fd));
}

void SignalKind::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

namespace {

// The copy's end of the socket pair, by its number, which it keeps, and the
// starter's process id: "FD;PID".
constexpr const char* kHandoverVariable = "VONTREL_SETUP_HANDOVER";

}  // namespace

Result<Handover> Handover::start(const fs::path& program, const std::vector<std::string>& args,
                                 const fs::path& working_folder) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected(errno_error(errno));
  Handle<SignalKind> word(pair[0]);
  Handle<SignalKind> copy_end(pair[1]);
  // The copy's end without close-on-exec, for as long as the start takes.
  Handle<SignalKind> inherited(::fcntl(pair[1], F_DUPFD, 3));
  if (!inherited) return std::unexpected(errno_error(errno));
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(std::string(kHandoverVariable) + "=")) variables.emplace_back(*e);
  variables.push_back(std::string(kHandoverVariable) + "=" + std::to_string(inherited.get()) + ";" +
                      std::to_string(::getpid()));
  std::vector<char*> env;
  for (auto& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  auto pid = spawn(program, args, working_folder, env.data());
  if (!pid) return std::unexpected(pid.error());
  Handover handover;
  handover.copy_ = Process(Handle<ProcessKind>(*pid), static_cast<std::uint32_t>(*pid));
  handover.word_ = std::move(word);
  return handover;
}

bool Handover::wait_or_end(std::uint32_t timeout_ms) {
  if (!word_) return false;
  const Deadline deadline(timeout_ms);
  for (;;) {
    pollfd p{static_cast<int>(word_.get()), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(deadline.left_ms()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // A byte is the word; the end of the stream is the copy's end.
    char byte = 0;
    return ::recv(static_cast<int>(word_.get()), &byte, 1, MSG_DONTWAIT) == 1;
  }
}

std::optional<Starter> Starter::take(std::uint32_t starter_id) {
  const auto value = environment(kHandoverVariable);
  ::unsetenv(kHandoverVariable);
  if (!value || starter_id == 0) return std::nullopt;
  int fd = -1;
  unsigned long starter = 0;
  char tail = 0;
  struct stat st{};
  // Left by the starter the copy is named after, and a socket: any other
  // number is some other file of ours, never written to nor closed.
  if (std::sscanf(value->c_str(), "%d;%lu%c", &fd, &starter, &tail) != 2 || starter != starter_id || fd < 3 ||
      ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return std::nullopt;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  Starter taken;
  taken.word_ = Handle<SignalKind>(fd);
  taken.starter_id_ = starter_id;
  return taken;
}

void Starter::raise() {
  if (raised_ || !word_) return;
  raised_ = true;
  // Never a SIGPIPE when the starter has gone.
  (void)::send(static_cast<int>(word_.get()), "1", 1, MSG_NOSIGNAL);
}

bool Starter::wait_for_end(std::uint32_t timeout_ms) {
  // An orphan is given another parent and never gets its first one back, so
  // a parent other than the starter means the starter has ended, whatever
  // process may later take its id.
  const Deadline deadline(timeout_ms);
  while (::getppid() == static_cast<pid_t>(starter_id_)) {
    if (deadline.passed()) return false;
    deadline.pause(10);
  }
  return true;
}

}  // namespace vontrel::os
