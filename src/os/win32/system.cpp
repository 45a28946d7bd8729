// Process, environment, text and message boxes on Windows.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "src/os/win32/win32.h"
// After windows.h, which win32.h brings.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

namespace vontrel::os {

namespace win32 {

std::string narrow(std::wstring_view text, Units units) {
  std::string out;
  out.reserve(text.size());
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(units == Units::keep ? u : 0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

bool valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::wstring widen(std::string_view text) {
  // By hand rather than MultiByteToWideChar: the three-byte form of a lone
  // surrogate (WTF-8) must come back as that surrogate, so a path that is not
  // valid UTF-16 still names the same file. Anything else invalid is U+FFFD.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    bool ok = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto unit = static_cast<unsigned char>(text[i + k]);
      ok = (unit & 0xC0) == 0x80;
      c = (c << 6) | (unit & 0x3F);
    }
    if (!ok || c < kLeast[n] || c > 0x10FFFF) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += n;
  }
  return out;
}

Error last_error() { return Error::system(::GetLastError()); }

Result<std::wstring> system_path(std::wstring_view file) {
  std::wstring dir = grow_string([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n); });
  if (dir.empty()) return std::unexpected(last_error());
  if (dir.back() != L'\\') dir += L'\\';
  return dir + std::wstring(file);
}

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote they must be doubled too.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

Result<StartedProcess> start_process(const std::wstring& application, std::wstring command_line, DWORD flags,
                                     const std::wstring& working_folder, const std::vector<HANDLE>& inherit) {
  // Programs are started by their full path only: a bare name would be looked
  // for along a search path that starts with the current folder.
  if (windows_root_length(std::wstring_view(application)) == 0) return std::unexpected(Error::system(ERROR_BAD_PATHNAME));
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si.StartupInfo;
  // Handles are inherited only through a list that names them: with
  // inheritance on and no list, the child would get every inheritable handle
  // of ours, another thread's included.
  std::vector<HANDLE> handles = inherit;
  std::vector<unsigned char> attributes;
  struct ListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    ~ListOwner() {
      if (list) ::DeleteProcThreadAttributeList(list);
    }
  } owner;
  if (!handles.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error());
    owner.list = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr))
      return std::unexpected(last_error());
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION pi{};
  const wchar_t* folder = working_folder.empty() ? nullptr : working_folder.c_str();
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, handles.empty() ? FALSE : TRUE,
                        flags, nullptr, folder, &si.StartupInfo, &pi))
    return std::unexpected(last_error());
  StartedProcess started;
  started.process = UniqueHandle(pi.hProcess);
  started.thread = UniqueHandle(pi.hThread);
  return started;
}

}  // namespace win32

using win32::grow_string;
using win32::narrow;
using win32::widen;

namespace {

std::string format_message(DWORD code) {
  win32::UniqueLocal<wchar_t> buffer;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer.get(), n) : std::wstring();
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'\t'))
    text.pop_back();
  return narrow(text);
}

}  // namespace

Status Status::from_win32(std::uint32_t code) {
  return {static_cast<std::int32_t>(HRESULT_FROM_WIN32(code)), ""};
}

std::string system_message(std::uint32_t code) { return format_message(code); }

std::string status_message(std::int32_t hresult) { return format_message(static_cast<DWORD>(hresult)); }

std::string to_utf8(const fs::path& path) { return narrow(path.native()); }

std::string to_wtf8(const fs::path& path) { return narrow(path.native(), win32::Units::keep); }

fs::path from_utf8(std::string_view text) { return fs::path(widen(text)); }

Result<fs::path> module_path() {
  std::wstring p = grow_string([](wchar_t* b, DWORD n) {
    DWORD r = ::GetModuleFileNameW(nullptr, b, n);
    // A truncated name reports the full capacity; ask for more.
    return r;
  });
  if (p.empty()) return std::unexpected(win32::last_error());
  return fs::path(p);
}

Result<fs::path> temp_directory() {
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  static auto get_temp_path2 = reinterpret_cast<GetTempPath2>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  std::wstring p = grow_string([](wchar_t* b, DWORD n) {
    DWORD r = get_temp_path2 ? get_temp_path2(n, b) : ::GetTempPathW(n, b);
    // Both return the size needed, terminator included, when the buffer is small.
    return r;
  });
  if (p.empty()) return std::unexpected(win32::last_error());
  return fs::path(p);
}

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

std::optional<std::string> environment(const std::string& name) {
  std::wstring wname = widen(name);
  // An empty variable and a missing one both read as 0 units; only the
  // missing one leaves an error behind.
  ::SetLastError(0);
  std::wstring value =
      grow_string([&](wchar_t* b, DWORD n) { return ::GetEnvironmentVariableW(wname.c_str(), b, n); });
  if (value.empty() && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return narrow(value);
}

void write_stderr(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

std::string command_line() { return narrow(::GetCommandLineW(), win32::Units::keep); }

std::string local_time_text() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return text;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

void ProcessKind::close(std::intptr_t handle) noexcept { win32::close_handle(reinterpret_cast<HANDLE>(handle)); }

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

}  // namespace

std::optional<TokenFacts> token_facts() {
  win32::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  std::vector<BYTE> user(64);
  const bool read = win32::grow(user, [&](BYTE* data, DWORD capacity) {
    DWORD needed = 0;
    if (::GetTokenInformation(token.get(), TokenUser, data, capacity, &needed)) return win32::Filled::wrote(capacity);
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? win32::Filled::more(needed) : win32::Filled::failure();
  });
  if (!read) return std::nullopt;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  TokenFacts facts;
  facts.elevated = elevation.TokenIsElevated != 0;
  for (auto kind : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid})
    facts.service_account = facts.service_account || ::IsWellKnownSid(sid, kind);
  return facts;
}

namespace {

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
  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  auto left = [&] {
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? DWORD{0} : static_cast<DWORD>(deadline - now);
  };
  for (;;) {
    auto mutex = open_user_mutex(name);
    if (!mutex) {
      // Another account's object stays until that account lets it go: no
      // wait ends it. Anything else may be a moment's trouble, and a
      // script's run should not fail for it.
      if (mutex.error().code == kHeldByAnotherAccount || left() == 0) return std::unexpected(mutex.error());
      ::Sleep(std::min<DWORD>(left(), 100));
      continue;
    }
    switch (::WaitForSingleObject(mutex->get(), left())) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // its holder ended without letting go: ours now
        return RunLock(Handle<LockKind>(reinterpret_cast<std::intptr_t>(mutex->release())));
      case WAIT_TIMEOUT:
        return std::unexpected(Error::system(kTimeout));
      default:
        return std::unexpected(win32::last_error());
    }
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

Result<Process> Process::start(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& working_folder) {
  std::wstring line = win32::quote_argument(program.native());
  for (const auto& a : args) line += L" " + win32::quote_argument(widen(a));
  auto started = win32::start_process(program.native(), std::move(line), 0, working_folder.native());
  if (!started) return std::unexpected(started.error());
  const DWORD id = ::GetProcessId(started->process.get());
  return Process(win32::adopt<ProcessKind>(std::move(started->process)), id);
}

std::optional<int> Process::wait(std::uint32_t timeout_ms) {
  HANDLE h = win32::native<HANDLE>(handle_);
  if (!h || ::WaitForSingleObject(h, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  return static_cast<int>(code);
}

void Process::terminate() {
  HANDLE h = win32::native<HANDLE>(handle_);
  if (!h) return;
  ::TerminateProcess(h, 1);
  ::WaitForSingleObject(h, 5000);
}

void Process::wait_until_idle(std::uint32_t timeout_ms) {
  if (handle_) ::WaitForInputIdle(win32::native<HANDLE>(handle_), timeout_ms);
}

bool message_box(const std::string& text, const std::string& caption, BoxStyle style) {
  const UINT type = style == BoxStyle::ok_cancel_information ? MB_OKCANCEL | MB_ICONINFORMATION : MB_OK | MB_ICONERROR;
  return ::MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), type) == IDOK;
}

const bool kPosixPaths = false;

void delete_after_exit(const fs::path& file) {
  // cmd.exe expands %NAME% anywhere in its command line, inside quotes too,
  // and Wine's cmd expands again inside a variable's value: a temporary
  // folder named with percent signs would make "del" delete some other file.
  // So the folder never enters the command line: the shell starts in the
  // file's own folder and deletes it by its bare name, which the caller has
  // checked holds no such characters. Ping goes by its full path, so nothing
  // planted in that folder runs in its place.
  auto cmd = win32::system_path(L"cmd.exe");
  auto ping = win32::system_path(L"PING.EXE");
  if (!cmd || !ping) return;
  // The outer quotes are cmd's own: with more than two quotes after /c it
  // strips the first and the last.
  std::wstring line = L"\"" + *cmd + L"\" /d /c \"\"" + *ping + L"\" 127.0.0.1 -n 4 >nul & del /q \"" +
                      file.filename().native() + L"\"\"";
  (void)win32::start_process(*cmd, std::move(line), CREATE_NO_WINDOW, file.parent_path().native());
}


void open_in_browser(const std::string& address) {
  std::wstring windows = win32::grow_string([](wchar_t* b, DWORD n) { return ::GetWindowsDirectoryW(b, n); });
  if (windows.empty()) return;
  (void)start_detached(fs::path(windows) / L"explorer.exe", {address});
}

bool run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  auto body = [](void* arg) -> DWORD {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
  };
  win32::UniqueHandle thread(::CreateThread(nullptr, stack_bytes, body, const_cast<std::function<void()>*>(&fn),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return false;
  ::WaitForSingleObject(thread.get(), INFINITE);
  return true;
}


std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int argc = 0;
  if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    win32::UniqueLocal<wchar_t*> owner(argv);
    for (int i = 1; i < argc; ++i) args.push_back(win32::narrow(argv[i], win32::Units::keep));
  }
  return args;
}

void harden_process() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace vontrel::os
