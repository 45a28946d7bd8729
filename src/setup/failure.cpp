#include "src/setup/failure.h"

#include "src/os/text.h"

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
      return "Vontrel è aperto. Salva il lavoro, chiudilo e riprova.";
    case os::kDiskFull:
      return "Lo spazio sul disco non basta.";
    case os::kAccessDenied:
    case os::kWsaAccess:
      return "Windows non permette di scrivere in questa cartella. Scegline un’altra.";
    default:
      break;
  }
  return "Operazione non riuscita: " + (error.is_own() ? error.text : os::os_error_text(error));
}

std::string failure_message(const os::Status& status) {
  std::string text = status.description;
  if (text.empty()) text = os::status_message(status.hresult);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.pop_back();
  return "Operazione non riuscita: " + text;
}

}  // namespace vontrel::setup
