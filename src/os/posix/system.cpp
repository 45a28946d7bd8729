// Process, environment and error texts on the Linux stand-in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Where the user's lock and signals live: a folder no other user can write,
// so nobody else can take the lock's name first or raise a signal for us.
// $XDG_RUNTIME_DIR when it is such a folder, else one of the user's own in
// the temporary folder, made private and checked to be so.
Result<fs::path> private_run_folder() {
  auto is_private = [](const fs::path& dir) {
    struct stat st{};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/') && is_private(*runtime))
    return fs::path(*runtime);
  auto temp = temp_directory();
  if (!temp) return std::unexpected(temp.error());
  const fs::path own = *temp / ("vontrel-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_error(errno));
  // Someone else's folder of that name, or one others may write, is not ours.
  if (!is_private(own)) return std::unexpected(errno_error(EACCES));
  return own;
}

Result<Handle<LockKind>> open_lock_file(const std::string& name) {
  auto folder = private_run_folder();
  if (!folder) return std::unexpected(folder.error());
  Handle<LockKind> fd(::open((*folder / ("." + name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(errno_error(errno));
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
      // Waited for as a held lock is, as on Windows.
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(fd.error());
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

void SignalKind::close(std::intptr_t) noexcept {}

// The raiser's file goes with it; the waiter removes one it has seen.
Signal::~Signal() {
  if (raised_) ::unlink(file_.c_str());
}

Result<Signal> Signal::open(const std::string& name) {
  auto folder = private_run_folder();
  if (!folder) return std::unexpected(folder.error());
  Signal signal;
  signal.file_ = *folder / ("." + name);
  return signal;
}

void Signal::raise() {
  if (file_.empty()) return;
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::close(fd);
  raised_ = true;
}

bool Signal::wait_or_end(Process& process, std::uint32_t timeout_ms) {
  if (file_.empty()) return false;
  auto seen = [&] {
    if (::access(file_.c_str(), F_OK) != 0) return false;
    ::unlink(file_.c_str());
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (seen()) return true;
    // A child already reaped has ended too.
    if (!process.handle_ || process.wait(0)) return seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return seen();
}

Result<Process> Process::start(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& working_folder) {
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
  int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(errno_error(rc));
  return Process(Handle<ProcessKind>(pid), static_cast<std::uint32_t>(pid));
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
