// The owner of one handle of the platform, and the kinds both platforms share.
#pragma once

#include <cstdint>
#include <utility>

namespace vontrel::os {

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

}  // namespace vontrel::os
