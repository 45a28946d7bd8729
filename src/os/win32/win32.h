// Helpers shared by the Win32 side of the platform layer: one owner per kind
// of handle, text conversion, and the grow-the-buffer dance written once.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "src/os/os.h"

namespace vontrel::os::win32 {

// Owns one handle whose "nothing" value is part of the type, so a handle that
// failed to open (INVALID_HANDLE_VALUE or NULL) is never closed.
template <class T, auto Invalid, auto Close>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T value) : value_(value) {}
  Unique(Unique&& o) noexcept : value_(std::exchange(o.value_, invalid())) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) {
      reset();
      value_ = std::exchange(o.value_, invalid());
    }
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  ~Unique() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != invalid(); }
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, invalid()); }
  void reset() {
    if (value_ != invalid()) Close(std::exchange(value_, invalid()));
  }

 private:
  static T invalid() { return reinterpret_cast<T>(Invalid); }
  T value_ = invalid();
};

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void free_library(HMODULE m) { ::FreeLibrary(m); }
inline void reg_close(HKEY k) { ::RegCloseKey(k); }

using UniqueFile = Unique<HANDLE, -1, close_handle>;  // INVALID_HANDLE_VALUE
using UniqueHandle = Unique<HANDLE, 0, close_handle>;
using UniqueModule = Unique<HMODULE, 0, free_library>;
using UniqueKey = Unique<HKEY, 0, reg_close>;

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

// Calls `fill(buffer, capacity)` with a growing buffer until the text fits.
// `fill` returns the number of units written, or a number ≥ capacity when the
// buffer was too small, or 0 on failure.
template <class Fill>
std::wstring grow_string(Fill fill, DWORD initial = MAX_PATH) {
  std::wstring buffer(initial, L'\0');
  for (;;) {
    DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2 > n + 1 ? buffer.size() * 2 : n + 1);
  }
}

// The last Win32 error as an Error with the system's text.
Error last_error();

// A failed HRESULT with the description the call left in the thread's error
// information, if any.
Status com_status(HRESULT hr);

// The length of a path's root with its separator: 3 for "C:\", up to the
// share's separator for "\\server\share\", and the same behind "\\?\"
// ("\\?\C:\", "\\?\UNC\server\share\"); 0 for a relative path.
std::size_t root_length(std::wstring_view path);

// The path as Win32 file calls must be given it: from the length at which the
// classic limits start (MAX_PATH less the 12 units CreateDirectoryW keeps for
// a file name) an absolute path goes in extended-length form ("\\?\C:\…",
// "\\?\UNC\server\share\…"), resolved first as the system would. Shorter
// paths, and paths already in that form, are passed as they are.
inline constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
std::wstring long_path(const fs::path& path);

// Full path of a file in the system folder (System32).
std::wstring system_path(std::wstring_view file);

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring quote_argument(std::wstring_view arg);

}  // namespace vontrel::os::win32
