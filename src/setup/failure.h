// The Italian sentences a failed operation is worded into.
#pragma once

#include <cstdint>
#include <string>

#include "src/os/result.h"

namespace vontrel::setup {

// True for the Windows codes that mean "there is nothing there".
bool is_not_found(std::uint32_t code);

// The sentence the user reads for a failed file-system or process operation.
std::string failure_message(const os::Error& error);
// The sentence for a failed COM, registry or known-folder call.
std::string failure_message(const os::Status& status);

}  // namespace vontrel::setup
