// The run lock and the hand-over on Windows.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "src/os/deadline.h"
#include "src/os/win32/win32.h"
// After windows.h, which win32.h brings.
#include <aclapi.h>
#include <sddl.h>

namespace vontrel::os {

using win32::narrow;
using win32::widen;

void LockKind::close(std::intptr_t handle) noexcept {
  ::ReleaseMutex(reinterpret_cast<HANDLE>(handle));
  win32::close_handle(reinterpret_cast<HANDLE>(handle));
}

namespace {

// A SID in its string form ("S-1-5-…").
Result<std::wstring> sid_text(PSID sid) {
  win32::UniqueLocal<wchar_t> text;
  if (!::ConvertSidToStringSidW(sid, text.put())) return std::unexpected(win32::last_error());
  return std::wstring(text.get());
}

// The SID of the user this process runs as, in its string form.
Result<std::wstring> user_sid() {
  win32::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::unexpected(win32::last_error());
  std::vector<BYTE> info(64);
  const bool read = win32::grow(info, [&](BYTE* data, DWORD capacity) {
    DWORD needed = 0;
    if (::GetTokenInformation(token.get(), TokenUser, data, capacity, &needed)) return win32::Filled::wrote(capacity);
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? win32::Filled::more(needed) : win32::Filled::failure();
  });
  if (!read) return std::unexpected(win32::last_error());
  return sid_text(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid);
}


// Worded here: the platform layer is below the engine's texts (src/setup/texts.h) and cannot include them.
Error held_by_another_account(const std::wstring& name, const std::string& found) {
  return {kHeldByAnotherAccount, "il nome " + narrow(name) + " " + found};
}

// Creates the user's mutex of that name, visible from every session of the
// user's and open to that user alone, or opens it when it is already there
// and the user's own. The descriptor counts only when the mutex is made: one
// that exists is opened whoever made it and with whatever access list, so
// its owner is what tells whose it is. The descriptor names the owner, since
// an elevated token would otherwise make the Administrators group the owner,
// and the user's elevated and limited runs must share one lock.
Result<win32::UniqueHandle> open_user_mutex(const std::string& name) {
  auto sid = user_sid();
  if (!sid) return std::unexpected(sid.error());
  // Protected, one entry: all access for this user, nobody else.
  const std::wstring sddl = L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")";
  win32::UniqueLocal<void> descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr))
    return std::unexpected(win32::last_error());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  const std::wstring full = L"Global\\" + win32::widen(name) + L"." + *sid;
  win32::UniqueHandle mutex(::CreateMutexW(&attributes, FALSE, full.c_str()));
  const DWORD made = ::GetLastError();
  if (!mutex) {
    // The user's own mutex always lets the user in, and holds the name as a
    // mutex: either refusal means somebody else made it.
    if (made == ERROR_ACCESS_DENIED)
      return std::unexpected(held_by_another_account(full, "è già usato e non si apre per questo account"));
    if (made == ERROR_INVALID_HANDLE)
      return std::unexpected(held_by_another_account(full, "è già usato da un oggetto che non è un blocco"));
    return std::unexpected(Error::system(made));
  }
  if (made != ERROR_ALREADY_EXISTS) return mutex;
  PSID owner = nullptr;
  win32::UniqueLocal<void> found;
  std::wstring owner_text;
  if (::GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        found.put()) == ERROR_SUCCESS &&
      owner) {
    if (auto text = sid_text(owner)) owner_text = *text;
  }
  if (lock_owner(narrow(owner_text), narrow(*sid)) == LockOwner::ours) return mutex;
  return std::unexpected(held_by_another_account(
      full, owner_text.empty() ? "è già usato da un proprietario che non si può leggere"
                               : "appartiene a " + narrow(owner_text) + ", non a " + narrow(*sid)));
}

}  // namespace

Result<RunLock> RunLock::acquire(const std::string& name, std::uint32_t wait_ms) {
  const Deadline deadline(wait_ms);
  auto mutex = open_until(deadline, 100, [&] { return open_user_mutex(name); });
  if (!mutex) return std::unexpected(mutex.error());
  switch (::WaitForSingleObject(mutex->get(), deadline.left_ms())) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go: ours now
      return RunLock(Handle<LockKind>(reinterpret_cast<std::intptr_t>(mutex->release())));
    case WAIT_TIMEOUT:
      return std::unexpected(Error::system(kTimeout));
    default:
      return std::unexpected(win32::last_error());
  }
}

void SignalKind::close(std::intptr_t handle) noexcept { win32::close_handle(reinterpret_cast<HANDLE>(handle)); }

namespace {

// The hand-over's two handles, as the copy reads them back: their values in
// decimal, the event first. Inherited handles keep their values.
constexpr const wchar_t* kHandoverVariable = L"VONTREL_SETUP_HANDOVER";

}  // namespace

Result<Handover> Handover::start(const fs::path& program, const std::vector<std::string>& args,
                                 const fs::path& working_folder) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  win32::UniqueHandle word(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  if (!word) return std::unexpected(win32::last_error());
  // Enough to wait for this process's end and to ask its id, nothing more.
  win32::UniqueHandle self;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), self.put(),
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
    return std::unexpected(win32::last_error());
  const std::wstring value = std::to_wstring(reinterpret_cast<std::uintptr_t>(word.get())) + L";" +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(self.get()));
  std::wstring line = win32::quote_argument(program.native());
  for (const auto& a : args) line += L" " + win32::quote_argument(widen(a));
  ::SetEnvironmentVariableW(kHandoverVariable, value.c_str());
  auto started =
      win32::start_process(program.native(), std::move(line), 0, working_folder.native(), {word.get(), self.get()});
  ::SetEnvironmentVariableW(kHandoverVariable, nullptr);
  if (!started) return std::unexpected(started.error());
  Handover handover;
  const DWORD id = ::GetProcessId(started->process.get());
  handover.copy_ = Process(win32::adopt<ProcessKind>(std::move(started->process)), id);
  // An event is never -1, the stand-in's empty descriptor.
  handover.word_ = Handle<SignalKind>(reinterpret_cast<std::intptr_t>(word.release()));
  return handover;
}

bool Handover::wait_or_end(std::uint32_t timeout_ms) {
  HANDLE word = win32::native<HANDLE>(word_);
  HANDLE copy = win32::native<HANDLE>(copy_.handle_);
  if (!word) return false;
  if (!copy) return ::WaitForSingleObject(word, 0) == WAIT_OBJECT_0;
  HANDLE both[] = {word, copy};
  if (::WaitForMultipleObjects(2, both, FALSE, timeout_ms) == WAIT_OBJECT_0) return true;
  // The copy ended; it may have said so on its way.
  return ::WaitForSingleObject(word, 0) == WAIT_OBJECT_0;
}

std::optional<Starter> Starter::take(std::uint32_t starter_id) {
  const auto value = environment(narrow(kHandoverVariable));
  ::SetEnvironmentVariableW(kHandoverVariable, nullptr);
  if (!value || starter_id == 0) return std::nullopt;
  unsigned long long word = 0, starter = 0;
  char tail = 0;
  if (std::sscanf(value->c_str(), "%llu;%llu%c", &word, &starter, &tail) != 2) return std::nullopt;
  const auto process = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(starter));
  // A handle to the process the copy is named after, or none of this: a
  // value that names some other handle of ours is never used, nor closed.
  if (::GetProcessId(process) != starter_id) return std::nullopt;
  // Ours alone from here: nothing this copy starts inherits them.
  const auto event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(word));
  ::SetHandleInformation(event, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(process, HANDLE_FLAG_INHERIT, 0);
  Starter taken;
  taken.word_ = Handle<SignalKind>(static_cast<std::intptr_t>(word));
  taken.starter_ = Handle<ProcessKind>(static_cast<std::intptr_t>(starter));
  taken.starter_id_ = starter_id;
  return taken;
}

void Starter::raise() {
  if (raised_ || !word_) return;
  raised_ = true;
  ::SetEvent(win32::native<HANDLE>(word_));
}

bool Starter::wait_for_end(std::uint32_t timeout_ms) {
  return !starter_ || ::WaitForSingleObject(win32::native<HANDLE>(starter_), timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace vontrel::os
