// Helpers shared by the files of the Linux stand-in.
#pragma once

#include "src/os/os.h"

namespace vontrel::os {

// errno → Windows error code, as the rest of the program expects.
std::uint32_t windows_code(int err);
// errno → an Error carrying the Windows code and the system's own text.
Error errno_error(int err);

// A file descriptor with an owner: the one os::File keeps.
using UniqueFd = Handle<FileKind>;
inline int fd(const UniqueFd& file) { return static_cast<int>(file.get()); }

}  // namespace vontrel::os
