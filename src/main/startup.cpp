#include "src/main/startup.h"

#include "src/main/command_line.h"
#include "src/main/windowed.h"
#include "src/os/os.h"
#include "src/setup/install.h"
#include "src/setup/setup.h"
#include "src/setup/uninstall.h"

namespace vontrel::startup {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kErrorBox = 0x10;  // MB_OK | MB_ICONERROR

// The uninstaller cannot delete the file it runs from, so it hands the work
// to a copy in the temporary folder and ends.
int relaunch(const fs::path& running, bool silent) {
  const fs::path copy = os::temp_directory() / ("Vontrel-Uninstall-" + std::to_string(os::process_id()) + ".exe");
  auto fail = [](const os::Error& e) {
    os::message_box("La rimozione non è partita: " + setup::os_error_text(e), kErrorBox);
    return 1;
  };
  if (auto r = os::copy_file(running, copy); !r) return fail(r.error());
  std::vector<std::string> args{"--uninstall", "--dir", os::to_utf8(running.parent_path())};
  if (silent) args.push_back("--silent");
  if (auto r = os::start_detached(copy, args); !r) return fail(r.error());
  return 0;
}

bool usable_folder(const std::string& candidate) {
  // Linux builds take their own absolute paths; the Windows rule is the product's.
  return os::kPosixPaths ? candidate.starts_with('/') : is_absolute_windows_path(candidate);
}

int run_silent(const fs::path& running, const fs::path& folder, bool removing, bool desktop) {
  auto ignore = [](double) {};
  setup::Outcome outcome = removing ? setup::uninstall(folder, false, ignore) : setup::install(folder, desktop, ignore);
  setup::schedule_self_delete(running);
  if (outcome) return 0;
  os::write_stderr(outcome.error() + "\n");
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  const CommandLine cl = parse_command_line(args);
  auto module = os::module_path();
  const fs::path running = module ? *module : fs::path();

  bool removing = cl.uninstall;
  if (!running.empty() && is_uninstaller_name(os::to_utf8(running.filename()))) {
    if (running.has_parent_path()) return relaunch(running, cl.silent);
    removing = true;
  }

  const fs::path folder = cl.dir && usable_folder(*cl.dir) ? os::from_utf8(*cl.dir) : setup::default_install_dir();
  if (cl.silent) return run_silent(running, folder, removing, !cl.no_desktop);
  return run_windowed(running, folder, removing);
}

}  // namespace vontrel::startup
