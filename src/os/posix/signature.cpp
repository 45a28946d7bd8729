// The Linux build has no Authenticode check, and nothing it runs needs one:
// the only caller is the WebView2 runtime's download, which exists on Windows
// alone. Refusing every file keeps any future caller from running what no
// check has vouched for.
#include "src/os/signature.h"

namespace vontrel::os {

bool signed_by(const fs::path&, std::string_view) { return false; }

}  // namespace vontrel::os
