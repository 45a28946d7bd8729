// Our quoting against the system's own reading of a command line.
#include <gtest/gtest.h>
#include "src/os/win32/win32.h"

#include <shellapi.h>

namespace vontrel::os::win32 {
namespace {

// Joins a list of awkward arguments into one command line with quote_argument, splits it with
// CommandLineToArgvW and expects the same list back.
TEST(QuoteArgument, CommandLineToArgvWReadsBackTheSameList) {
  const std::vector<std::wstring> hard = {
      L"--uninstall", L"C:\\Program Files\\Vontrel", L"D:\\", L"C:\\dir with blanks\\",
      L"C:\\trailing\\\\", L"say \"hi\"", L"\\\"", L"", L"a\\\\b", L"tab\there", L"ünïcödé €",
      L"\\\\server\\share\\x y\\",
  };
  // The system reads the first word by simpler rules than the rest, so it is a plain name and the
  // comparison starts at argv + 1.
  std::wstring line = L"C:\\prog.exe";
  for (const auto& a : hard) line += L" " + quote_argument(a);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::wstring> back(argv + 1, argv + argc);
  ::LocalFree(argv);
  EXPECT_EQ(back, hard);
}

}  // namespace
}  // namespace vontrel::os::win32
