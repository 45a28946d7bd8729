// Text, error messages and the system's folder on Windows.
#include <cstdint>

#include "src/os/win32/win32.h"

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

UniqueModule system_library(std::wstring_view file) {
  auto path = system_path(file);
  if (!path) return UniqueModule();
  return UniqueModule(::LoadLibraryExW(path->c_str(), nullptr, 0));
}

}  // namespace win32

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

const bool kPosixPaths = false;

}  // namespace vontrel::os
