#include "src/main/startup.h"

#include "src/main/command_line.h"
#include "src/main/windowed.h"
#include "src/os/os.h"
#include "src/setup/install.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/setup.h"
#include "src/setup/uninstall.h"

namespace vontrel::startup {

namespace fs = std::filesystem;

namespace {

// The uninstaller cannot delete the file it runs from, so it hands the work
// to a copy in the temporary folder and ends. The copy starts in the
// temporary folder too: Windows will not remove a folder that is a process's
// working folder, and Explorer starts the uninstaller in the install folder.
int relaunch(const fs::path& running, bool silent) {
  auto fail = [](const os::Error& e) {
    os::message_box("La rimozione non è partita: " + setup::os_error_text(e), setup::kProductName, os::BoxStyle::error);
    return 1;
  };
  auto temp_folder = os::temp_directory();
  if (!temp_folder) return fail(temp_folder.error());
  const fs::path temp = *temp_folder;
  const fs::path copy = temp / os::from_utf8("Vontrel-Uninstall-" + std::to_string(os::process_id()) + ".exe");
  if (auto r = os::copy_file(running, copy); !r) return fail(r.error());
  // The folder the running file is in, whole: the copy reads it back through
  // the same rule as any --dir, so it names what InstallLocation names.
  std::vector<std::string> args{"--uninstall", "--dir", os::to_wtf8(running.parent_path())};
  if (silent) args.push_back("--silent");
  if (auto r = os::start_detached(copy, args, temp); !r) return fail(r.error());
  return 0;
}

int run_silent(const fs::path& running, const fs::path& folder, bool removing, bool desktop) {
  auto ignore = [](double) {};
  // A run already under way (a window's, another script's) is waited for.
  auto lock = setup::claim_run(setup::kSilentRunWaitMs);
  setup::Outcome outcome = !lock      ? setup::Outcome(std::unexpected(lock.error()))
                           : removing ? setup::uninstall(folder, false, ignore)
                                      : setup::install(folder, desktop, ignore);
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
  if (!running.empty() && setup::is_uninstaller_name(os::to_utf8(running.filename()))) {
    if (running.has_parent_path()) return relaunch(running, cl.silent);
    removing = true;
  }

  const auto usable = cl.dir ? setup::usable_folder(*cl.dir) : std::nullopt;
  auto folder_or_error = usable ? os::Result<fs::path>(*usable) : setup::default_install_dir();
  if (!folder_or_error) {
    // Neither LOCALAPPDATA nor a temporary folder to put the default in: a
    // folder named relative to wherever the program was started is no answer.
    const std::string why = setup::failure_message(folder_or_error.error());
    if (cl.silent) {
      os::write_stderr(why + "\n");
    } else {
      os::message_box("L’installazione non si è avviata: " + setup::os_error_text(folder_or_error.error()),
                      setup::kProductName, os::BoxStyle::error);
    }
    return 1;
  }
  const fs::path folder = *folder_or_error;
  if (cl.silent) return run_silent(running, folder, removing, !cl.no_desktop);
  return run_windowed(running, folder, removing);
}

}  // namespace vontrel::startup
