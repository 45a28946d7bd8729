// UTF-16 ↔ UTF-8 on the Windows side: text that is not valid UTF-16 (a lone
// surrogate) keeps its units through WTF-8, and bytes that are not UTF-8
// read back as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "src/os/win32/win32.h"

namespace vontrel::os::win32 {
namespace {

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
