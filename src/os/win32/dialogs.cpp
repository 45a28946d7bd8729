// Message boxes on Windows.
#include "src/os/win32/win32.h"

namespace vontrel::os {

using win32::widen;

bool message_box(const std::string& text, const std::string& caption, BoxStyle style) {
  const UINT type = style == BoxStyle::ok_cancel_information ? MB_OKCANCEL | MB_ICONINFORMATION : MB_OK | MB_ICONERROR;
  return ::MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), type) == IDOK;
}

}  // namespace vontrel::os
