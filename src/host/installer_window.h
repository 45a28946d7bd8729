// The installer's window: its settings for the mode and its opening, with
// the handlers that serve the page, keep navigation on it, carry its messages
// to the bridge and keep the window open while a run is going.
#pragma once

#include "src/host/bridge.h"
#include "src/host/shell.h"
#include "src/os/result.h"
#include "src/setup/outcome.h"
#include "src/setup/setup.h"

namespace vontrel::host {

// The window settings for the mode; under test the window can take no focus.
os::Result<WindowSettings> installer_window_settings(bool removing, bool test);

// Creates the hidden window with its handlers; under test moves it far off
// screen. The error is the shell's text.
setup::Outcome open_installer_window(Shell& shell, Bridge& bridge, setup::Setup& setup, bool removing, bool test);

}  // namespace vontrel::host
