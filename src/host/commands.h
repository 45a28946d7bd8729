// The installer's seven commands, over one Setup record.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "src/host/bridge.h"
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

}  // namespace vontrel::host
