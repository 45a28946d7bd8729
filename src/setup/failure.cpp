#include "src/setup/failure.h"

#include "src/os/text.h"
#include "src/setup/texts.h"

namespace vontrel::setup {

bool is_not_found(std::uint32_t code) {
  switch (code) {
    case os::kFileNotFound:
    case os::kPathNotFound:
    case os::kInvalidDrive:
    case os::kBadNetPath:
    case os::kBadNetName:
      return true;
    default:
      return false;
  }
}

std::string failure_message(const os::Error& error) {
  switch (error.code) {
    case os::kSharingViolation:
    case os::kLockViolation:
      return kProductOpenText;
    case os::kDiskFull:
      return kDiskFullText;
    case os::kAccessDenied:
    case os::kWsaAccess:
      return kFolderNotWritableText;
    default:
      break;
  }
  return operation_failed_text(error.is_own() ? error.text : os::os_error_text(error));
}

std::string failure_message(const os::Status& status) {
  std::string text = status.description;
  if (text.empty()) text = os::status_message(status.hresult);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.pop_back();
  return operation_failed_text(text);
}

}  // namespace vontrel::setup
