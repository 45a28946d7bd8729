#include "src/main/startup.h"

#include <chrono>

#include "src/main/command_line.h"
#include "src/main/windowed.h"
#include "src/os/os.h"
#include "src/setup/install.h"
#include "src/setup/log.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/setup.h"
#include "src/setup/uninstall.h"

namespace vontrel::startup {

namespace fs = std::filesystem;

namespace {

// Ends the run with its exit code, which the log records last.
int finish(int code) {
  setup::log("codice di uscita " + std::to_string(code));
  return code;
}

// A failure of startup itself, before any work: one line for a script, a
// box for a user.
int not_started(bool silent, bool removing, const std::string& silent_text, const std::string& box_detail) {
  setup::log("esito: " + silent_text);
  if (silent) {
    os::write_stderr(silent_text + "\n");
  } else {
    os::message_box((removing ? "La rimozione non è partita: " : "L’installazione non si è avviata: ") + box_detail,
                    setup::kProductName, os::BoxStyle::error);
  }
  return finish(1);
}

// The uninstaller cannot delete the file it runs from, so it hands the work
// to a copy in the temporary folder. The copy starts in the temporary folder
// too: Windows will not remove a folder that is a process's working folder,
// and Explorer starts the uninstaller in the install folder.
//
// In the silent way this process ends only once the copy holds the run lock
// (or has ended): a script that runs the quiet removal and then the setup
// must get them in that order, and the copy, a new program in the temporary
// folder, can be the slower of the two to start. The window's copy takes the
// lock only when the user presses the button, so there it ends at once.
int relaunch(const fs::path& running, bool silent, const std::optional<fs::path>& log_file) {
  auto fail = [](const os::Error& e) {
    const std::string text = "La rimozione non è partita: " + setup::os_error_text(e);
    setup::log("esito: " + text);
    os::message_box(text, setup::kProductName, os::BoxStyle::error);
    return finish(1);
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
  // Already absolute: the copy works in another folder but writes here too.
  if (log_file) args.insert(args.end(), {"--log", os::to_wtf8(*log_file)});
  auto child = os::Process::start(copy, args, temp);
  if (!child) return fail(child.error());
  setup::log("copia del programma di rimozione avviata: " + os::to_utf8(copy) + " (processo " +
             std::to_string(child->id()) + ")");
  if (!silent) return finish(0);

  // Waited for at most as long as the copy itself waits for the lock, and a
  // removal's length more: the copy decides the outcome, not this process.
  constexpr std::uint32_t kHandoverWaitMs = setup::kSilentRunWaitMs + 60 * 1000;
  if (auto handover = os::Signal::open(setup::handover_name(child->id()))) {
    const bool held = handover->wait_or_end(*child, kHandoverWaitMs);
    setup::log(held ? "la copia ha preso il blocco" : "la copia è terminata o non ha preso il blocco in tempo");
  } else {
    // Without the signal the copy's end is the only sure sign.
    setup::log("segnale della copia non disponibile (" + setup::os_error_text(handover.error()) +
               "): attesa della sua fine");
    (void)child->wait(kHandoverWaitMs);
  }
  return finish(0);
}

int run_silent(const fs::path& running, const CommandLine& cl, bool removing) {
  // The lock comes first: the folder is read under it, so a run that waited
  // for another sees the location that one registered.
  const auto began = std::chrono::steady_clock::now();
  auto lock = setup::claim_run(setup::kSilentRunWaitMs);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  if (!lock) {
    setup::log("blocco non preso dopo " + std::to_string(waited) + " ms");
    setup::schedule_self_delete(running);
    setup::log("esito: " + lock.error());
    os::write_stderr(lock.error() + "\n");
    return finish(1);
  }
  setup::log("blocco preso dopo " + std::to_string(waited) + " ms");
  // The uninstaller that started this copy is waiting to hear it.
  std::optional<os::Signal> handover;
  if (removing) {
    if (auto signal = os::Signal::open(setup::handover_name(os::process_id()))) {
      handover = std::move(*signal);
      handover->raise();
    }
  }

  const auto usable = cl.dir ? setup::usable_folder(*cl.dir) : std::nullopt;
  if (usable) setup::log("cartella: " + os::to_utf8(*usable) + " (da --dir)");
  auto folder = usable ? os::Result<fs::path>(*usable) : setup::default_install_dir();
  auto ignore = [](double) {};
  setup::Outcome outcome = !folder    ? setup::Outcome(std::unexpected(setup::failure_message(folder.error())))
                           : removing ? setup::uninstall(*folder, false, ignore)
                                      : setup::install(*folder, !cl.no_desktop, ignore);
  setup::schedule_self_delete(running);
  if (outcome) {
    setup::log("esito: riuscito");
    return finish(0);
  }
  setup::log("esito: " + outcome.error());
  os::write_stderr(outcome.error() + "\n");
  return finish(1);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  const CommandLine cl = parse_command_line(args);
  auto module = os::module_path();
  const fs::path running = module ? *module : fs::path();
  const bool named_uninstaller = !running.empty() && setup::is_uninstaller_name(os::to_utf8(running.filename()));

  // The log opens before anything changes, so a log that cannot be written
  // stops the run with nothing done. A relative name is taken from the
  // folder this process was started in.
  std::optional<fs::path> log_file;
  if (cl.log) {
    auto full = os::full_path(os::from_utf8(*cl.log));
    os::Result<> opened = full ? setup::open_log(*full) : os::Result<>(std::unexpected(full.error()));
    if (!opened) {
      const std::string text = setup::log_failure_text(os::from_utf8(*cl.log), opened.error());
      return not_started(cl.silent, named_uninstaller || cl.uninstall, text, text);
    }
    log_file = *full;
  }
  setup::log(std::string(setup::kProductName) + " " + setup::kVersion + ", riga di comando: " + os::command_line());

  bool removing = cl.uninstall;
  if (named_uninstaller) {
    if (running.has_parent_path()) {
      setup::log(std::string("modo: rimozione ") + (cl.silent ? "silenziosa" : "con finestra") +
                 ", da una copia temporanea");
      return relaunch(running, cl.silent, log_file);
    }
    removing = true;
  }
  setup::log(std::string("modo: ") + (removing ? "rimozione " : "installazione ") +
             (cl.silent ? "silenziosa" : "con finestra"));

  if (cl.silent) return run_silent(running, cl, removing);

  const auto usable = cl.dir ? setup::usable_folder(*cl.dir) : std::nullopt;
  if (usable) setup::log("cartella: " + os::to_utf8(*usable) + " (da --dir)");
  auto folder = usable ? os::Result<fs::path>(*usable) : setup::default_install_dir();
  if (!folder) {
    // Neither LOCALAPPDATA nor a temporary folder to put the default in: a
    // folder named relative to wherever the program was started is no answer.
    return not_started(false, false, setup::failure_message(folder.error()), setup::os_error_text(folder.error()));
  }
  return finish(run_windowed(running, *folder, removing));
}

}  // namespace vontrel::startup
