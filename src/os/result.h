// What the platform layer's calls hand back: Windows error codes, the
// failure of a system call, the result types that carry them, and the one
// form in which an error is named.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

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

// "{system text} (os error {code})", the form every floor words a Windows
// error in when it names the error itself.
inline std::string os_error_text(const Error& error) {
  return error.text + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace vontrel::os
