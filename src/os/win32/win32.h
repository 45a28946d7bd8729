// Helpers shared by the Win32 side of the platform layer: one owner per kind
// of handle, text conversion, and the grow-the-buffer dance written once.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// For the owners of COM's allocations (CoTaskMemFree, SysFreeString).
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/os/os.h"
#include "src/os/windows_path.h"

namespace vontrel::os::win32 {

// The Windows kinds of os::Handle: a handle type, the value that holds
// nothing (INVALID_HANDLE_VALUE or NULL), and the call that closes it.
template <class T, std::intptr_t Invalid, auto Close>
struct Owned {
  using Value = T;
  static constexpr std::intptr_t invalid = Invalid;
  static Value none() noexcept { return reinterpret_cast<T>(Invalid); }
  static void close(Value value) noexcept { Close(value); }
};
template <class T, std::intptr_t Invalid, auto Close>
using Unique = Handle<Owned<T, Invalid, Close>>;

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void find_close(HANDLE h) { ::FindClose(h); }
inline void free_library(HMODULE m) { ::FreeLibrary(m); }
inline void reg_close(HKEY k) { ::RegCloseKey(k); }
inline void local_free(void* p) { ::LocalFree(p); }
inline void co_task_mem_free(void* p) { ::CoTaskMemFree(p); }
inline void sys_free_string(BSTR s) { ::SysFreeString(s); }

using UniqueFile = Unique<HANDLE, -1, close_handle>;  // INVALID_HANDLE_VALUE
using UniqueFind = Unique<HANDLE, -1, find_close>;    // INVALID_HANDLE_VALUE
using UniqueHandle = Unique<HANDLE, 0, close_handle>;
using UniqueModule = Unique<HMODULE, 0, free_library>;
using UniqueKey = Unique<HKEY, 0, reg_close>;
// Memory the system allocated for us: with LocalAlloc (FormatMessageW's
// ALLOCATE_BUFFER, CommandLineToArgvW) or with CoTaskMemAlloc (the shell's
// paths), and the strings COM hands out.
template <class T>
using UniqueLocal = Unique<T*, 0, local_free>;
template <class T>
using UniqueCoTaskMem = Unique<T*, 0, co_task_mem_free>;
using UniqueBstr = Unique<BSTR, 0, sys_free_string>;

// The system handle inside one of os.h's shared owners, and such an owner
// taking a handle over from a Windows one. The two must agree on what
// "none" is.
template <class T, class Kind>
T native(const Handle<Kind>& handle) {
  return reinterpret_cast<T>(handle.get());
}
template <class Kind, class WindowsKind>
Handle<Kind> adopt(Handle<WindowsKind>&& owner) {
  static_assert(WindowsKind::invalid == Kind::invalid, "the two owners disagree on the empty handle");
  return Handle<Kind>(reinterpret_cast<std::intptr_t>(owner.release()));
}

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// UTF-16 ↔ UTF-8. `narrow` makes lone surrogates U+FFFD, or with
// Units::keep their WTF-8 form; `widen` reads both back, so WTF-8 text
// round-trips. `valid_utf16` says whether a text converts without loss.
enum class Units { replace, keep };
std::string narrow(std::wstring_view text, Units units = Units::replace);
std::wstring widen(std::string_view text);
bool valid_utf16(std::wstring_view text);

// What one call into a caller's buffer came to: it fitted (`size` units were
// written), the buffer was too small (`size` is what the call asked for, 0
// when it does not say), or it failed.
struct Filled {
  enum Outcome { fits, too_small, failed } outcome;
  std::size_t size = 0;

  static Filled wrote(std::size_t units) { return {fits, units}; }
  static Filled more(std::size_t wanted = 0) { return {too_small, wanted}; }
  static Filled failure() { return {failed, 0}; }
};

// The call-twice-to-size-the-buffer dance, written once. Calls
// `fill(data, capacity)` on `buffer`, growing it to twice its size or to
// what the call asked for, whichever is more, until what the call returns
// fits; then cuts `buffer` to the units written. False when a call failed.
// `buffer` must not start empty: a null buffer is how some calls are asked
// for a size alone.
template <class Buffer, class Fill>
bool grow(Buffer& buffer, Fill fill) {
  for (;;) {
    const Filled filled = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (filled.outcome == Filled::failed) return false;
    if (filled.outcome == Filled::fits) {
      buffer.resize(filled.size);
      return true;
    }
    buffer.resize(std::max(buffer.size() * 2, filled.size));
  }
}

// The same for the calls that return text the common way: `fill(buffer,
// capacity)` returns the number of units written, or a number ≥ capacity when
// the buffer was too small, or 0 on failure (which comes back as "").
template <class Fill>
std::wstring grow_string(Fill fill, DWORD initial = MAX_PATH) {
  std::wstring buffer(initial, L'\0');
  const bool read = grow(buffer, [&](wchar_t* data, DWORD capacity) {
    const DWORD n = fill(data, capacity);
    if (n == 0) return Filled::failure();
    if (n < capacity) return Filled::wrote(n);
    return Filled::more(std::size_t{n} + 1);
  });
  return read ? buffer : std::wstring();
}

// Reads one value of an open key whole, however large, through the grow
// helper (a value that grows between two calls is read again), and decodes
// it, the one place that does: a string (REG_SZ, REG_EXPAND_SZ unexpanded)
// is its text up to the first terminator, as every reader of C strings sees
// it, kept whole where it is not valid UTF-16 (WTF-8), so a folder's name
// still names that folder; a DWORD is its number. The error is the
// registry's own code.
Checked<RegValue, LSTATUS> read_value(HKEY key, const wchar_t* name);

// The last Win32 error as an Error with the system's text.
Error last_error();

// A failed HRESULT with the description the call left in the thread's error
// information, if any.
Status com_status(HRESULT hr);

// The path as Win32 file calls must be given it: from the length at which the
// classic limits start (MAX_PATH less the 12 units CreateDirectoryW keeps for
// a file name) an absolute path goes in extended-length form ("\\?\C:\…",
// "\\?\UNC\server\share\…"), resolved first as the system would. Shorter
// paths, and paths already in that form, are passed as they are.
inline constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
std::wstring long_path(const fs::path& path);
std::wstring long_path(std::wstring_view path);

// Full path of a file in the system folder (System32).
Result<std::wstring> system_path(std::wstring_view file);
// Loads a system library by its full path: never one beside the program, nor
// one a search could find first. Empty when it does not load.
UniqueModule system_library(std::wstring_view file);

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring quote_argument(std::wstring_view arg);

// A started process and its first thread, each with its owner.
struct StartedProcess {
  UniqueHandle process;
  UniqueHandle thread;
};

// Every process this program starts, started one way: `application` by its
// full path, so no search can find some other program of that name;
// `command_line` whole, the program's own name first, as the child reads it;
// our environment, and our working folder unless `working_folder` names one.
// None of our handles, but those in `inherit`, which must be inheritable, and
// then only those, whatever else of ours is.
Result<StartedProcess> start_process(const std::wstring& application, std::wstring command_line, DWORD flags,
                                     const std::wstring& working_folder = {},
                                     const std::vector<HANDLE>& inherit = {});

}  // namespace vontrel::os::win32
