// Process, environment and error texts on the Linux stand-in.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <utility>
#include <pthread.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

extern char** environ;

namespace vontrel::os {

namespace {

struct Translation {
  int err;
  std::uint32_t code;
};

// errno as the Windows code the engine words: ENOENT 2, ENOTDIR 3,
// EACCES/EPERM/EROFS 5, ETXTBSY/EBUSY 32, ENOSPC/EDQUOT 112, plus a few that
// keep common failures recognisable. Anything else becomes ERROR_GEN_FAILURE; the text
// still carries the system's own words.
constexpr Translation kTranslations[] = {
    {ENOENT, kFileNotFound}, {ENOTDIR, kPathNotFound},    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},  {EROFS, kAccessDenied},      {ETXTBSY, kSharingViolation},
    {EBUSY, kSharingViolation}, {ENOSPC, kDiskFull},      {EDQUOT, kDiskFull},
    {EEXIST, 183},           {ENOTEMPTY, 145},            {EINVAL, 87},
    {ENAMETOOLONG, 206},     {EISDIR, kAccessDenied},     {EMFILE, 4},
    {EIO, 1117},
};

std::string strip_trailing(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

std::uint32_t windows_code(int err) {
  for (const auto& t : kTranslations)
    if (t.err == err) return t.code;
  return 31;  // ERROR_GEN_FAILURE
}

Error errno_error(int err) { return {windows_code(err), strip_trailing(std::strerror(err))}; }

Status Status::from_win32(std::uint32_t code) {
  // HRESULT_FROM_WIN32
  auto hr = static_cast<std::int32_t>(code == 0 ? 0 : ((code & 0xFFFF) | 0x80070000u));
  return {hr, ""};
}

std::string system_message(std::uint32_t code) {
  for (const auto& t : kTranslations)
    if (t.code == code) return strip_trailing(std::strerror(t.err));
  return "Errore di sistema " + std::to_string(code);
}

std::string status_message(std::int32_t hresult) {
  auto u = static_cast<std::uint32_t>(hresult);
  if ((u & 0xFFFF0000u) == 0x80070000u) return system_message(u & 0xFFFF);
  return "Errore di sistema 0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", u);
    return std::string(buf);
  }();
}

std::string to_utf8(const fs::path& path) { return path.string(); }

// Linux paths are bytes; they pass through unchanged either way.
std::string to_wtf8(const fs::path& path) { return path.string(); }

fs::path from_utf8(std::string_view text) { return fs::path(std::string(text)); }

Result<fs::path> module_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(errno_error(ec.value()));
  return p;
}

Result<fs::path> temp_directory() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(errno_error(ec.value()));
  return p;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!all.empty() && all.back() == '\0') all.pop_back();
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

std::string local_time_text() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
  return text;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

// Letting a child go leaves it running, as closing its handle does on
// Windows: there is nothing to release.
void ProcessKind::close(std::intptr_t) noexcept {}

void LockKind::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }  // lets the lock go

namespace {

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

// The stand-in has no service accounts of Windows' kind: a deployment as
// root is an administrator's run, and elevated.
std::optional<TokenFacts> token_facts() { return TokenFacts{.elevated = ::geteuid() == 0, .service_account = false}; }

Result<RunLock> RunLock::acquire(const std::string& name, std::uint32_t wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  for (;;) {
    auto fd = open_lock_file(name);
    if (!fd) {
      // Another account's folder stays until someone removes it; anything
      // else is waited for as a held lock is, as on Windows.
      if (fd.error().code == kHeldByAnotherAccount || std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(fd.error());
      pause();
      continue;
    }
    while (::flock(static_cast<int>(fd->get()), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error(errno));
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(Error::system(kTimeout));
      pause();
    }
    return RunLock(std::move(*fd));
  }
}

void SignalKind::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

namespace {

// The copy's end of the socket pair, by its number, which it keeps, and the
// starter's process id: "FD;PID".
constexpr const char* kHandoverVariable = "VONTREL_SETUP_HANDOVER";

// posix_spawn with the environment given, the working folder changed when
// one is named.
Result<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_folder,
                    char* const* env) {
  // By full path only, as on Windows: a bare name would be found wherever
  // the program happens to be started.
  if (!program.is_absolute()) return std::unexpected(errno_error(ENOENT));
  std::string prog = program.string();
  std::vector<std::string> copy = args;
  std::vector<char*> argv{prog.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(errno_error(rc));
  return pid;
}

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{static_cast<int>(word_.get()), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (::getppid() == static_cast<pid_t>(starter_id_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Result<Process> Process::start(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& working_folder) {
  auto pid = spawn(program, args, working_folder, environ);
  if (!pid) return std::unexpected(pid.error());
  return Process(Handle<ProcessKind>(*pid), static_cast<std::uint32_t>(*pid));
}

std::optional<int> Process::wait(std::uint32_t timeout_ms) {
  const auto pid = static_cast<pid_t>(handle_.get());
  // Without a child, waitpid would take any child of ours, or a group's.
  if (pid <= 0) return std::nullopt;
  for (std::uint32_t waited = 0;; waited += 10) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      (void)handle_.release();  // reaped: the id is no longer this child's
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 || waited >= timeout_ms) return std::nullopt;
    ::usleep(10000);
  }
}

void Process::terminate() {
  if (handle_) {
    ::kill(static_cast<pid_t>(handle_.get()), SIGKILL);
    wait(5000);
  }
}

void Process::wait_until_idle(std::uint32_t) {}

const bool kPosixPaths = true;

void delete_after_exit(const fs::path& file) {
  // The path travels as an argument, never as part of the script's text.
  (void)start_detached("/bin/sh", {"-c", "sleep 3; rm -f -- \"$1\"", "sh", file.string()});
}


void open_in_browser(const std::string& address) { (void)start_detached("/usr/bin/xdg-open", {address}); }

bool run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}


std::vector<std::string> arguments() {
  // The kernel's copy of argv: NUL-separated, the program's name first.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void harden_process() {}

}  // namespace vontrel::os
