// The run lock, one per user, and the hand-over between the uninstaller and
// the copy of itself that it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/os/handle.h"
#include "src/os/process.h"
#include "src/os/result.h"

namespace vontrel::os {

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

}  // namespace vontrel::os
