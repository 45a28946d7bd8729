// What every engine procedure hands back and how it reports its progress.
// The window's operations answer in the same terms, since what they say on
// failure is shown to the user as it is.
#pragma once

#include <functional>
#include <string>

#include "src/os/result.h"

namespace vontrel::setup {

// Success, or one Italian sentence that says what failed, ready to be shown
// unchanged.
using Outcome = os::Checked<void, std::string>;

// A fraction from 0 to 1 reported at fixed points of a procedure.
using Report = std::function<void(double)>;

}  // namespace vontrel::setup
