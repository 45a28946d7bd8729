// This process, its environment, and the processes it starts, on the Linux
// stand-in.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <string_view>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

extern char** environ;

namespace vontrel::os {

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

unsigned usable_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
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

// The stand-in has no service accounts of Windows' kind: a deployment as
// root is an administrator's run, and elevated.
std::optional<TokenFacts> token_facts() { return TokenFacts{.elevated = ::geteuid() == 0, .service_account = false}; }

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
