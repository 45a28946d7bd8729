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
TEST(Wtf8, NarrowAndWidenRoundTrip) {
  const struct {
    const char* comment;
    std::wstring_view wide;
    std::string_view kept;      // narrow(wide, Units::keep)
    std::string_view replaced;  // narrow(wide) for display
    bool valid;
  } cases[] = {
      {"plain ASCII", L"C:\\Vontrel", "C:\\Vontrel", "C:\\Vontrel", true},
      {"a valid pair is one four-byte character", L"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"lone high surrogate", L"x\xD800y", "x\xED\xA0\x80y", "x\xEF\xBF\xBDy", false},
      {"lone low surrogate", L"x\xDC00y", "x\xED\xB0\x80y", "x\xEF\xBF\xBDy", false},
      {"high surrogate at the end", L"x\xD83D", "x\xED\xA0\xBD", "x\xEF\xBF\xBD", false},
      {"reversed pair: two lone surrogates", L"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(narrow(c.wide, Units::keep), c.kept);
    EXPECT_EQ(narrow(c.wide), c.replaced);
    EXPECT_EQ(narrow(c.wide, Units::replace), c.replaced);
    EXPECT_EQ(widen(c.kept), c.wide);
    EXPECT_EQ(valid_utf16(c.wide), c.valid);
  }
}

// Bytes that are not UTF-8 (nor WTF-8) cannot name a file; each byte that
// starts no valid sequence becomes U+FFFD, and never the character an
// overlong form would spell.
TEST(Wtf8, WidenReplacesInvalidBytes) {
  const struct {
    const char* comment;
    std::string_view text;
    std::wstring_view wide;
  } cases[] = {
      {"a byte no UTF-8 uses", "a\xFF" "b", L"a\xFFFD" L"b"},
      {"a continuation byte alone", "a\x80" "b", L"a\xFFFD" L"b"},
      {"a sequence cut short at the end", "ab\xE2\x82", L"ab\xFFFD\xFFFD"},
      {"an overlong slash is no separator", "\xC0\xAF", L"\xFFFD\xFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(widen(c.text), c.wide);
  }
}

}  // namespace
}  // namespace vontrel::os::win32
