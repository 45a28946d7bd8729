// Windows' own path rules, on both targets (the Linux build shares them for
// the product's paths): which texts are absolute, and where a root ends.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/os/windows_path.h"

namespace vontrel::os {
namespace {

TEST(WindowsPath, AbsoluteWindowsPaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Program Files\\Vontrel", true},
      {"d:/tools", true},
      {"D:\\", true},
      {"\\\\server\\share\\dir", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\?\\UNC\\server\\share\\wv2", true},
      {"\\\\?\\", false},
      {"\\\\\\share", false},
      {"//server/share", true},
      {"\\\\?\\C:\\x", true},
      {"\\\\.\\pipe\\x", true},
      {"C:", false},
      {"C:relative", false},
      {"\\foo", false},
      {"/foo", false},
      {"relative\\path", false},
      {"\\\\server", false},
      {"\\\\server\\", false},
      {"1:\\x", false},
      {"", false},
      {"--silent", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_absolute_windows_path(std::string_view(c.path)), c.absolute) << c.path;
    // The same rule on the system's own text.
    const std::wstring wide(c.path, c.path + std::char_traits<char>::length(c.path));
    EXPECT_EQ(is_absolute_windows_path(std::wstring_view(wide)), c.absolute) << c.path;
  }
}

// Where the root ends decides where a folder walk starts and whether a path
// may be resolved and prefixed: a root counted one unit short makes the walk
// try to create the drive or the share itself.
TEST(WindowsPath, RootLengthOfEveryForm) {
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
    EXPECT_EQ(windows_root_length(c.path), c.length);
  }
}

}  // namespace
}  // namespace vontrel::os
