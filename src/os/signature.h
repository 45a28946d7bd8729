// Whether a file comes signed from a given publisher, by the system's own
// signature check: what the program asks before it runs a file it fetched.
#pragma once

#include <string_view>

#include "src/os/result.h"

namespace vontrel::os {

// True when `file` carries a valid Authenticode signature that chains to a
// root this machine trusts, and its signer's certificate names `organization`
// (UTF-8) as its organization. Anything else, a failed check included, is false.
bool signed_by(const fs::path& file, std::string_view organization);

}  // namespace vontrel::os
