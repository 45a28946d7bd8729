// Helpers shared by the files of the Linux stand-in.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "src/os/os.h"

namespace vontrel::os {

// errno → Windows error code, as the rest of the program expects.
std::uint32_t windows_code(int err);
// errno → an Error carrying the Windows code and the system's own text.
Error errno_error(int err);

// A file descriptor with an owner: the one os::File keeps.
using UniqueFd = Handle<FileKind>;
inline int fd(const UniqueFd& file) { return static_cast<int>(file.get()); }

// posix_spawn with the environment given, the working folder changed when
// one is named.
Result<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_folder,
                    char* const* env);

}  // namespace vontrel::os
