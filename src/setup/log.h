// The run's log is the platform layer's (src/os/log.h), since every floor
// writes to it. The engine's steps and the entry name it as the engine's own:
// these are the same functions under that name.
#pragma once

#include "src/os/log.h"

namespace vontrel::setup {

using os::log;
using os::log_failure_text;
using os::open_log;

}  // namespace vontrel::setup
