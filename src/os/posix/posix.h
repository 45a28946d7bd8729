// Helpers shared by the files of the Linux stand-in.
#pragma once

#include "src/os/os.h"

namespace vontrel::os {

// errno → Windows error code, as the rest of the program expects.
std::uint32_t windows_code(int err);
// errno → an Error carrying the Windows code and the system's own text.
Error errno_error(int err);

}  // namespace vontrel::os
