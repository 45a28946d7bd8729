// The installer's window and its seven commands, over one Setup record.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "src/host/bridge.h"
#include "src/host/page_host.h"
#include "src/host/shell.h"
#include "src/host/task_pool.h"
#include "src/os/os.h"
#include "src/setup/setup.h"

namespace vontrel::host {

// What the commands start outside the program; tests put their own in.
struct ExternalPrograms {
  std::function<os::Result<>(const std::filesystem::path&)> start = [](const std::filesystem::path& p) {
    return os::start_detached(p, {});
  };
  std::function<void(const std::string&)> open_url = os::open_in_browser;
};

// Registers info, run, pick_dir, launch, open_page, minimize and close.
void add_installer_commands(Bridge& bridge, Shell& shell, setup::Setup& setup, ExternalPrograms programs = {});

// The window settings for the mode; under test the window can take no focus.
os::Result<WindowSettings> installer_window_settings(bool removing, bool test);

// Creates the hidden window with its handlers; under test moves it far off
// screen. The error is the shell's text.
os::Outcome open_installer_window(Shell& shell, Bridge& bridge, setup::Setup& setup,
                                                       bool removing, bool test);

// The application context the window needs: the page table the shell will
// serve, every file of it whole (its checksum as the build recorded it), and
// holding the page's document (index.html).
[[nodiscard]] os::Outcome check_page_files(std::span<const PageFile> files = page_files());

}  // namespace vontrel::host
