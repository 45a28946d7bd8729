// This process, its environment and its token, and the processes it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/os/handle.h"
#include "src/os/result.h"

namespace vontrel::os {

// The arguments the program was started with, without its name, kept whole
// (WTF-8 on Windows: a folder whose name is not valid UTF-16 is still that
// folder). On Windows the reading is CommandLineToArgvW's, the one that our
// relaunch quotes for.
std::vector<std::string> arguments();
// What a process does before anything else: on Windows, libraries are looked
// up in the system folder only, so a DLL planted beside the program (in a
// Downloads folder, say) is never loaded in place of a system one.
void harden_process();

// What the process token says of the account this process runs as.
struct TokenFacts {
  // Elevated: a full administrator token (on Windows TokenIsElevated; as
  // root on the stand-in). Such a process must not take settings that any
  // program of the user can write.
  bool elevated = false;
  // The machine's own accounts (LocalSystem, LocalService, NetworkService),
  // which no person signs in as: a deployment tool running as one of them.
  bool service_account = false;
};
// nullopt when the token cannot be read.
std::optional<TokenFacts> token_facts();
Result<fs::path> module_path();
// The user's temporary folder, as the system reports it.
Result<fs::path> temp_directory();
std::uint32_t process_id();
// The processors this process may run on: its affinity (`start /affinity`, a
// job object, taskset) as the system reports it; at least 1.
unsigned usable_processors();
// nullopt when the variable does not exist; an empty string when it is empty.
std::optional<std::string> environment(const std::string& name);
// Writes to standard error, unbuffered.
void write_stderr(std::string_view text);
// The command line as the process received it: on Windows the one text the
// system holds; on Linux the arguments, program first, joined by blanks.
std::string command_line();
// The local time, "YYYY-MM-DD HH:MM:SS.mmm".
std::string local_time_text();

// Sets (or, with nullopt, removes) a variable of this process's environment.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// A started child process. Letting the object go releases the handle without
// waiting; the child runs on.
class Process {
 public:
  Process() = default;

  // Starts `program` by its path with `args` (UTF-8 or WTF-8), quoted for the
  // platform so the child reads back exactly this list. The environment is
  // inherited; so is the working folder unless `working_folder` names one.
  static Result<Process> start(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& working_folder = {});
  // The exit code once the child has ended within `timeout_ms`, else nullopt.
  std::optional<int> wait(std::uint32_t timeout_ms);
  std::uint32_t id() const { return id_; }
  void terminate();
  // Waits until a windowed child is ready for input (on Linux the start
  // already returned after the program was loaded).
  void wait_until_idle(std::uint32_t timeout_ms);

 private:
  friend class Handover;  // starts the uninstaller's copy and waits on it
  explicit Process(Handle<ProcessKind> handle, std::uint32_t id) : handle_(std::move(handle)), id_(id) {}
  Handle<ProcessKind> handle_;
  std::uint32_t id_ = 0;
};

// Starts a hidden system shell that deletes `file` a few seconds from now,
// after this process has ended. The file's name must be plain (letters,
// digits, ".", "-", "_"): it is the one part of the path the shell reads.
// Failures are ignored.
void delete_after_exit(const fs::path& file);

// Opens a web address in the user's browser through the system's own shell
// program, started by its full path. Failures are ignored.
void open_in_browser(const std::string& address);

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread could not be started.
bool run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn);

// Starts `program` and does not wait for it.
Result<> start_detached(const fs::path& program, const std::vector<std::string>& args,
                        const fs::path& working_folder = {});

}  // namespace vontrel::os
