// Error codes, error texts and text on the Linux stand-in.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

namespace vontrel::os {

namespace {

struct Translation {
  int err;
  std::uint32_t code;
};

// errno as the Windows code the engine words: ENOENT 2, ENOTDIR 3,
// EACCES/EPERM/EROFS 5, ETXTBSY/EBUSY 32, ENOSPC/EDQUOT 112, plus a few that
// keep common failures recognisable. Anything else becomes ERROR_GEN_FAILURE; the text
// still carries the system's own words.
constexpr Translation kTranslations[] = {
    {ENOENT, kFileNotFound}, {ENOTDIR, kPathNotFound},    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},  {EROFS, kAccessDenied},      {ETXTBSY, kSharingViolation},
    {EBUSY, kSharingViolation}, {ENOSPC, kDiskFull},      {EDQUOT, kDiskFull},
    {EEXIST, 183},           {ENOTEMPTY, 145},            {EINVAL, 87},
    {ENAMETOOLONG, 206},     {EISDIR, kAccessDenied},     {EMFILE, 4},
    {EIO, 1117},
};

std::string strip_trailing(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

std::uint32_t windows_code(int err) {
  for (const auto& t : kTranslations)
    if (t.err == err) return t.code;
  return 31;  // ERROR_GEN_FAILURE
}

Error errno_error(int err) { return {windows_code(err), strip_trailing(std::strerror(err))}; }

Status Status::from_win32(std::uint32_t code) {
  // HRESULT_FROM_WIN32
  auto hr = static_cast<std::int32_t>(code == 0 ? 0 : ((code & 0xFFFF) | 0x80070000u));
  return {hr, ""};
}

// Worded here: the platform layer is below the engine's texts (src/setup/texts.h) and cannot include them.
std::string system_message(std::uint32_t code) {
  for (const auto& t : kTranslations)
    if (t.code == code) return strip_trailing(std::strerror(t.err));
  return "Errore di sistema " + std::to_string(code);
}

std::string status_message(std::int32_t hresult) {
  auto u = static_cast<std::uint32_t>(hresult);
  if ((u & 0xFFFF0000u) == 0x80070000u) return system_message(u & 0xFFFF);
  return "Errore di sistema 0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", u);
    return std::string(buf);
  }();
}

std::string to_utf8(const fs::path& path) { return path.string(); }

// Linux paths are bytes; they pass through unchanged either way.
std::string to_wtf8(const fs::path& path) { return path.string(); }

fs::path from_utf8(std::string_view text) { return fs::path(std::string(text)); }

const bool kPosixPaths = true;

}  // namespace vontrel::os
