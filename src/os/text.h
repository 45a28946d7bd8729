// Text and the system's own messages: UTF-8 in the program, the platform's
// native form in paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/os/result.h"

namespace vontrel::os {

// UTF-8 is the program's text; paths keep the platform's native form.
// `to_utf8` replaces invalid units with U+FFFD: it serves text that is shown.
// `to_wtf8` keeps them (a lone UTF-16 surrogate as its three-byte form), for
// text that goes back to the system, an argument or a registry value, and must
// name the same file; for valid text the two agree. `from_utf8` reads both.
std::string to_utf8(const fs::path& path);
std::string to_wtf8(const fs::path& path);
fs::path from_utf8(std::string_view text);

// The system's message for a Windows error code, trailing line break and
// blanks removed.
std::string system_message(std::uint32_t code);

// The message for an HRESULT: the system's text, trailing white space removed.
std::string status_message(std::int32_t hresult);

}  // namespace vontrel::os
