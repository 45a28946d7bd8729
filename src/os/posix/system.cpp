// Process, environment and error texts on the Linux stand-in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

Result<RunLock> RunLock::acquire(const std::string& name, std::uint32_t wait_ms) {
  // One file per user and name: another user's file is not ours to lock.
  auto temp = temp_directory();
  if (!temp) return std::unexpected(temp.error());
  const fs::path file = *temp / ("." + name + "-" + std::to_string(::getuid()) + ".lock");
  Handle<LockKind> fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno_error(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (::flock(static_cast<int>(fd.get()), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error(errno));
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(Error::system(kTimeout));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return RunLock(std::move(fd));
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
  return Process(Handle<ProcessKind>(pid));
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
