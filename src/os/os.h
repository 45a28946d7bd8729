// The platform layer: everything the setup program asks of the operating
// system goes through these declarations. `win32/` implements them on the real
// API; `posix/` is a stand-in with the same behaviour where Linux allows it.
// CMake picks one folder; nothing above this layer knows which.
//
// Each part has a header of its own; this one brings them all.
#pragma once

#include "src/os/dialogs.h"
#include "src/os/files.h"
#include "src/os/handle.h"
#include "src/os/links.h"
#include "src/os/log.h"
#include "src/os/process.h"
#include "src/os/registry.h"
#include "src/os/result.h"
#include "src/os/run_lock.h"
#include "src/os/signature.h"
#include "src/os/text.h"
