// The Win32 side's extended-length conversion.
#include <gtest/gtest.h>

#include <string>

#include "src/os/win32/win32.h"

namespace vontrel::os::win32 {
namespace {

// Under Wine no limit applies, so the conversion is stated as a table rather
// than shown by the file system.
TEST(LongPath, ExtendedFormFromTheClassicLimit) {
  // 305 units of folders, with a step up and a forward slash to resolve.
  const std::wstring seg(60, L'a');
  const std::wstring many = seg + L"\\" + seg + L"\\" + seg + L"\\" + seg + L"\\" + seg;
  const std::wstring messy = seg + L"\\" + seg + L"\\..\\" + seg + L"/" + seg + L"\\" + seg + L"\\" + seg;
  const std::wstring clean = seg + L"\\" + seg + L"\\" + seg + L"\\" + seg + L"\\" + seg;
  // Just below and at the limit, counted with "C:\" and a name.
  const std::wstring below = L"C:\\" + std::wstring(kLongPathFrom - 4, L'b');
  const std::wstring at = L"C:\\" + std::wstring(kLongPathFrom - 3, L'b');

  const struct {
    const char* comment;
    std::wstring in;
    std::wstring out;
  } cases[] = {
      {"short: as given, not even resolved", L"C:\\a\\..\\b", L"C:\\a\\..\\b"},
      {"one unit below the limit", below, below},
      {"at the limit", at, L"\\\\?\\" + at},
      {"long drive path, resolved", L"C:\\" + messy, L"\\\\?\\C:\\" + clean},
      {"long share path, resolved", L"\\\\server\\share\\" + messy, L"\\\\?\\UNC\\server\\share\\" + clean},
      {"long verbatim drive path, as written", L"\\\\?\\C:\\" + messy, L"\\\\?\\C:\\" + messy},
      {"long verbatim share path, as written", L"\\\\?\\UNC\\server\\share\\" + messy,
       L"\\\\?\\UNC\\server\\share\\" + messy},
      {"long device path, as written", L"\\\\.\\pipe\\" + many, L"\\\\.\\pipe\\" + many},
      // Only an absolute path has one meaning to resolve to.
      {"long relative path", many, many},
      {"long drive-relative path", L"C:" + many, L"C:" + many},
      {"long path on the current drive", L"\\" + many, L"\\" + many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(long_path(fs::path(c.in)), c.out);
  }
}

// WTF-8 keeps what UTF-16 allows and UTF-8 does not: lone surrogates, as
// their three-byte form, so a file name read from the system names the same
// file when it goes back.
}  // namespace
}  // namespace vontrel::os::win32
