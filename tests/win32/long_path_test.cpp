// The Win32 side's path forms: roots and the extended-length conversion.
#include <gtest/gtest.h>

#include <string>

#include "src/os/win32/win32.h"

namespace vontrel::os::win32 {
namespace {

// Where the root ends decides where a folder walk starts and whether a path
// may be resolved and prefixed: a root counted one unit short makes the walk
// try to create the drive or the share itself.
TEST(RootLength, EveryForm) {
  const struct {
    const char* comment;
    std::wstring_view path;
    std::size_t length;
  } cases[] = {
      {"drive", L"C:\\x", 3},
      {"drive, forward slash", L"C:/x", 3},
      {"drive alone", L"C:", 2},
      {"drive-relative: no separator to count", L"C:x", 2},
      {"share", L"\\\\server\\share\\x", 15},
      {"share alone", L"\\\\server\\share", 14},
      {"share, forward slashes", L"//server/share/x", 15},
      {"server without a share", L"\\\\server", 8},
      {"verbatim drive", L"\\\\?\\C:\\x", 7},
      {"verbatim drive alone", L"\\\\?\\C:", 6},
      {"verbatim share", L"\\\\?\\UNC\\server\\share\\x", 21},
      {"verbatim share, lower case", L"\\\\?\\unc\\server\\share\\x", 21},
      {"verbatim share alone", L"\\\\?\\UNC\\server\\share", 20},
      {"device", L"\\\\.\\pipe\\x", 9},
      {"relative", L"a\\b", 0},
      {"empty", L"", 0},
      {"rooted on the current drive", L"\\x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(root_length(c.path), c.length);
  }
}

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
