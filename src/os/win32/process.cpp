// This process, its environment and token, and the processes it starts, on
// Windows.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "src/os/win32/win32.h"
// After windows.h, which win32.h brings.
#include <shellapi.h>

namespace vontrel::os {

namespace win32 {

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

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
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
