// The platform layer: everything the setup program asks of the operating
// system goes through these declarations. `win32/` implements them on the real
// API; `posix/` is a stand-in with the same behaviour where Linux allows it.
// CMake picks one folder; nothing above this layer knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vontrel::os {

namespace fs = std::filesystem;

// Windows error codes the engine reasons about. The posix stand-in translates
// errno into these, so the wording rules are one piece of shared code.
enum : std::uint32_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kSharingViolation = 32,
  kLockViolation = 33,
  kHandleDiskFull = 39,
  kBadNetPath = 53,
  kBadNetName = 67,
  kDiskFull = 112,
  kTimeout = 1460,
  kNoUnicodeTranslation = 1113,
  kWsaAccess = 10013,
  // Ours, with the bit Windows leaves to applications' own codes: the run
  // lock's name is taken by something another account made. Its text says
  // what was found there.
  kHeldByAnotherAccount = 0x20000001,
};

// A failed file-system or process operation. `code` is a Windows error code;
// 0 marks an error the program raised itself, whose `text` is its message.
// For system errors `text` is the system's own message for the code.
struct Error {
  std::uint32_t code = 0;
  std::string text;

  static Error own(std::string message) { return {0, std::move(message)}; }
  static Error system(std::uint32_t code);
  bool is_own() const { return code == 0; }
};

// A failed COM, registry or known-folder call: an HRESULT plus the description
// the call left in the thread's error information (empty when there was none).
struct Status {
  std::int32_t hresult = 0;
  std::string description;

  static Status from_win32(std::uint32_t code);
};

// Success (with a value) or a failure, which the caller must look at: every
// result type of the program is one of these, so a result left unread is a
// compile warning (an error under CI), which std::expected alone is not.
template <class T, class E>
class [[nodiscard]] Checked : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Checked(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}
};

template <class T = void>
using Result = Checked<T, Error>;
template <class T = void>
using StatusResult = Checked<T, Status>;
// Success, or one sentence that says what failed, as the user reads it.
using Outcome = Checked<void, std::string>;

// True on the Linux stand-in, whose folders are POSIX paths.
extern const bool kPosixPaths;

// ---- text ----------------------------------------------------------------

// UTF-8 is the program's text; paths keep the platform's native form.
// `to_utf8` replaces invalid units with U+FFFD: it serves text that is shown.
// `to_wtf8` keeps them (a lone UTF-16 surrogate as its three-byte form), for
// text that goes back to the system, an argument or a registry value, and must
// name the same file; for valid text the two agree. `from_utf8` reads both.
std::string to_utf8(const fs::path& path);
std::string to_wtf8(const fs::path& path);
fs::path from_utf8(std::string_view text);

// The system's message for a Windows error code, trailing line break and
// blanks removed.
std::string system_message(std::uint32_t code);

// The message for an HRESULT: the system's text, trailing white space removed.
std::string status_message(std::int32_t hresult);

// ---- handles ---------------------------------------------------------------

// Owns one handle of the platform, so that moving one and letting it go are
// written once, here: the program's only owner of what the system hands out
// (the Windows side names its own kinds in win32.h). A kind gives the
// handle's type (`Value`), the number that holds nothing (`invalid`), and
// how a handle of that kind is closed.
template <class Kind>
class Handle {
 public:
  using Value = typename Kind::Value;

  Handle() = default;
  explicit Handle(Value value) noexcept : value_(value) {}
  Handle(Handle&& other) noexcept : value_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  static Value none() noexcept { return Kind::none(); }
  Value get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != none(); }
  // Gives the handle up without closing it.
  Value release() noexcept { return std::exchange(value_, none()); }
  // Closes the handle held, if any, and holds `value` instead.
  void reset(Value value = none()) noexcept {
    if (Value old = std::exchange(value_, value); old != none()) Kind::close(old);
  }
  // For a call that writes a new handle into its argument.
  Value* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Value value_ = none();
};

// The kinds both platforms share hold a number: what each is, and how it is
// closed, is each platform folder's own.
template <std::intptr_t Invalid>
struct NumberKind {
  using Value = std::intptr_t;
  static constexpr std::intptr_t invalid = Invalid;
  static constexpr Value none() noexcept { return Invalid; }
};
// A Win32 file HANDLE (INVALID_HANDLE_VALUE when none); a file descriptor.
struct FileKind : NumberKind<-1> {
  static void close(Value handle) noexcept;
};
// An HKEY; unused by the stand-in, whose key is a folder named by its path.
struct KeyKind : NumberKind<0> {
  static void close(Value handle) noexcept;
};
// A process HANDLE; a child's process id.
struct ProcessKind : NumberKind<0> {
  static void close(Value handle) noexcept;
};

// ---- files ---------------------------------------------------------------

// An open file, closed when the object goes away.
class File {
 public:
  File() = default;

  // Opens an existing file for writing, sharing nothing with other openers.
  // A running program's executable refuses this with a sharing violation.
  static Result<File> open_existing_exclusive(const fs::path& path);
  // Creates or truncates a file for writing, sharing read, write and delete.
  static Result<File> create_for_write(const fs::path& path);
  // Opens a file for appending, creating it when missing; every write goes
  // to its end. Shared for reading and writing, so a tool can follow it and
  // another process (the uninstaller's copy) can append to it as well.
  static Result<File> open_append(const fs::path& path);

  Result<> write_all(std::span<const std::byte> data);
  Result<> flush();
  void close() { handle_.reset(); }
  bool is_open() const { return static_cast<bool>(handle_); }

 private:
  explicit File(Handle<FileKind> handle) : handle_(std::move(handle)) {}
  Handle<FileKind> handle_;
};

// An absolute path resolved the way the system resolves it: on Windows
// GetFullPathNameW (`.`, `..`, trailing dots and blanks, `/`), a `\\?\` path
// kept as written; on Linux the lexical normal form. Trailing separators are
// dropped except on a root.
Result<fs::path> full_path(const fs::path& path);

// Creates a folder and its missing parents, walking the path's components
// without recursion, for every absolute form (drive, UNC, `\\?\` of both).
Result<> create_directories(const fs::path& path);
// Moves `from` over `to`, replacing it; on access denied tries once more with
// a rename of POSIX semantics before giving up with access denied.
Result<> rename_replace(const fs::path& from, const fs::path& to);
// Copies a file, overwriting the target.
Result<> copy_file(const fs::path& from, const fs::path& to);
// Deletes a file; on access denied tries once more with a delete of POSIX
// semantics that ignores the read-only attribute.
Result<> delete_file(const fs::path& path);
Result<> remove_empty_directory(const fs::path& path);
// Deletes a folder and everything in it; best effort.
Result<> remove_tree(const fs::path& path);
Result<std::uint64_t> file_size(const fs::path& path);
bool exists(const fs::path& path);
// Clears a file's read-only attribute (on Linux: gives its owner write
// permission). A file that is not there is not an error.
Result<> clear_read_only(const fs::path& path);

// ---- the current user's registry hive ----------------------------------

enum class RegType : std::uint32_t { none = 0, sz = 1, expand_sz = 2, binary = 3, dword = 4 };

struct RegValue {
  std::string name;
  RegType type = RegType::none;
  std::string text;          // REG_SZ / REG_EXPAND_SZ, UTF-8
  std::uint32_t number = 0;  // REG_DWORD
};

// What an opened key may be used for.
enum class KeyAccess { read, read_write };

// An open key under HKEY_CURRENT_USER, closed when the object goes away.
// Paths use backslashes, as the registry does.
class RegKey {
 public:
  RegKey() = default;

  static StatusResult<RegKey> create(const std::string& path, KeyAccess access);
  static StatusResult<RegKey> open(const std::string& path, KeyAccess access);

  StatusResult<> set_string(const std::string& name, const std::string& value, RegType type = RegType::sz);
  StatusResult<> set_dword(const std::string& name, std::uint32_t value);
  // A value as stored. Text that is not valid UTF-16 comes back as WTF-8.
  StatusResult<RegValue> query(const std::string& name) const;
  // Every value, in the order the hive keeps them.
  StatusResult<std::vector<RegValue>> values() const;

 private:
  Handle<KeyKind> handle_;
  std::string path_;  // the stand-in's key; unused on Windows
};

// Deletes a key with all its values and subkeys.
StatusResult<> reg_delete_tree(const std::string& path);

// ---- the shell ------------------------------------------------------------

enum class KnownFolder { programs, desktop };
StatusResult<fs::path> known_folder(KnownFolder folder);

// Saves a shell link at `link` pointing at `target`, with a description.
StatusResult<> create_shell_link(const fs::path& link, const fs::path& target, const std::string& description);
// The target a shell link names, read into a buffer of 1,024 UTF-16 units:
// a longer target comes back cut short. Invalid units become U+FFFD.
StatusResult<std::string> read_shell_link_target(const fs::path& link);

// ---- process and environment ---------------------------------------------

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

// A lock held by one process of this user at a time, in any of the user's
// logon sessions. On Windows a mutex in the Global\ namespace, named with the
// user's SID, made with a descriptor that names the user as its owner and
// lets that user alone in; the system lets it go when its holder ends however
// it ends. On the stand-in, a lock on a file in the user's own folder in
// /tmp, named after the uid alone, so every run of the user's finds the same
// one whatever its environment says. It is let go when the object goes away,
// on the thread that took it (a Windows mutex belongs to one thread).
//
// The name is no secret, and any account may make a mutex or a folder of
// that name first. What is found already there is taken only when it is the
// user's own (`lock_owner`): a name another account holds is refused at once
// with kHeldByAnotherAccount, its text saying what was found; waiting for it
// would only ever end in a failure that blames another run.
// A mutex HANDLE (never -1, which names the calling process); a file
// descriptor.
struct LockKind : NumberKind<-1> {
  static void close(Value handle) noexcept;
};
class RunLock {
 public:
  RunLock() = default;
  // Takes the lock, waiting at most `wait_ms` for its holder to let it go;
  // kTimeout when it did not. A lock that cannot be created or opened for
  // any other reason is tried again until the time is up, then its own
  // error comes back.
  static Result<RunLock> acquire(const std::string& name, std::uint32_t wait_ms);

 private:
  explicit RunLock(Handle<LockKind> handle) : handle_(std::move(handle)) {}
  Handle<LockKind> handle_;
};

// Whose is an object found under the lock's name, from its owner and the
// user this process runs as, each as the platform writes an account (a SID
// on Windows, a uid on the stand-in). Only an owner that is the user itself
// makes it ours: not a group the user belongs to (an elevated token's
// default owner is the Administrators group, which other administrators
// share), and not an owner that could not be read.
enum class LockOwner { ours, another_account };
LockOwner lock_owner(std::string_view owner, std::string_view user);

// The hand-over between the uninstaller and the copy of itself that it
// starts in the temporary folder: the copy tells its starter once it holds
// the run lock, and waits for its starter to end before it deletes the
// starter's file, which Windows will not delete while it runs. Nothing in it
// has a name another account could make first: on Windows an unnamed event
// and a handle to the starter, the only two handles the copy inherits; on the
// stand-in one end of a socket pair, and the copy's parent. The copy finds
// them in an environment variable that it takes out at once, so nothing it
// starts in turn sees them.
// A HANDLE (never -1); a file descriptor.
struct SignalKind : NumberKind<-1> {
  static void close(Value handle) noexcept;
};

// The starter's side.
class Handover {
 public:
  // Starts `program` as Process::start does, with the hand-over.
  static Result<Handover> start(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& working_folder = {});
  Process& copy() { return copy_; }
  // Waits until the copy has said that it holds the lock, or has ended, at
  // most `timeout_ms`: true when it said so.
  bool wait_or_end(std::uint32_t timeout_ms);

 private:
  Process copy_;
  Handle<SignalKind> word_;
};

// The copy's side.
class Starter {
 public:
  // The hand-over that process `starter_id` (the id the copy's file name
  // carries) left to this one. nullopt when there is none, or when it was not
  // left by that process; the variable is taken out of the environment
  // either way.
  static std::optional<Starter> take(std::uint32_t starter_id);
  // Tells the starter that the lock is held; its first call only.
  void raise();
  // Waits until the starter has ended, at most `timeout_ms`: true when it has.
  bool wait_for_end(std::uint32_t timeout_ms);

 private:
  Handle<SignalKind> word_;
  Handle<ProcessKind> starter_;  // the stand-in's: unused, its parent is asked
  std::uint32_t starter_id_ = 0;
  bool raised_ = false;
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

// The message boxes the program shows: an error with an OK button, or a
// question with OK and Cancel and the information icon.
enum class BoxStyle { error, ok_cancel_information };

// Shows a message box with `caption` as its title; true when the answer was OK.
bool message_box(const std::string& text, const std::string& caption, BoxStyle style);

}  // namespace vontrel::os
