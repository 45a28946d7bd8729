#include "src/main/startup.h"

#include "src/main/command_line.h"
#include "src/main/windowed.h"
#include "src/os/log.h"
#include "src/os/os.h"
#include "src/os/windows_path.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/install.h"
#include "src/setup/install_dir.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/setup.h"
#include "src/setup/texts.h"
#include "src/setup/uninstall.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::startup {

namespace fs = std::filesystem;

namespace {

// Ends the run with its exit code, which the log records last.
int finish(int code) {
  os::log("codice di uscita " + std::to_string(code));
  return code;
}

// A failure of startup itself, before any work: one line for a script, a
// box for a user. The log's outcome is what the person read.
int not_started(const Surroundings& surroundings, bool silent, bool removing, const std::string& silent_text,
                const std::string& box_detail) {
  if (silent) {
    os::log("esito: " + silent_text);
    surroundings.write_stderr(silent_text + "\n");
  } else {
    const std::string text = setup::not_started_text(removing, box_detail);
    os::log("esito: " + text);
    surroundings.message_box(text, setup::kProductName, os::BoxStyle::error);
  }
  return finish(1);
}

// The setup installs for the account that runs it. Run as one of the
// machine's own accounts (a deployment tool's "system" install), it would put
// the product in the system profile and the entry in that account's hive,
// report success, and leave the person at the desk with nothing. Nobody sees
// such an account's desktop, so a box would wait for ever: the sentence goes
// to standard error and the log, windowed or silent.
int refuse_service_account(const Surroundings& surroundings) {
  os::log("esito: " + std::string(setup::kServiceAccountText));
  surroundings.write_stderr(std::string(setup::kServiceAccountText) + "\n");
  return finish(1);
}

// Which account the token names, for the log.
void log_account(const std::optional<os::TokenFacts>& token) {
  if (!token)
    os::log("account del processo: il token non si legge; si prosegue");
  else if (token->service_account)
    os::log("account del processo: di sistema (LocalSystem, LocalService o NetworkService)");
  else
    os::log(std::string("account del processo: utente") + (token->elevated ? ", con privilegi elevati" : ""));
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
    const std::string text = setup::removal_not_launched_text(os::os_error_text(e));
    os::log("esito: " + text);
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
  // The copy inherits the hand-over: it says when it holds the lock, and
  // waits for this process to end before it deletes uninstall.exe.
  auto handover = os::Handover::start(copy, args, temp);
  if (!handover) return fail(handover.error());
  os::log("copia del programma di rimozione avviata: " + os::to_utf8(copy) + " (processo " +
             std::to_string(handover->copy().id()) + ")");
  if (!silent) return finish(0);

  // Waited for at most as long as the copy itself waits for the lock, and a
  // removal's length more: the copy decides the outcome, not this process.
  constexpr std::uint32_t kHandoverWaitMs = setup::kSilentRunWaitMs + 60 * 1000;
  const bool held = handover->wait_or_end(kHandoverWaitMs);
  os::log(held ? "la copia ha preso il blocco" : "la copia è terminata o non ha preso il blocco in tempo");
  return finish(0);
}

int run_silent(const Surroundings& surroundings, const fs::path& running, const CommandLine& cl, bool removing) {
  // The lock comes first: the folder is read under it, so a run that waited
  // for another sees the location that one registered.
  auto lock = setup::claim_run(setup::kSilentRunWaitMs);
  if (!lock) {
    setup::schedule_self_delete(running);
    os::log("esito: " + lock.error());
    surroundings.write_stderr(lock.error() + "\n");
    return finish(1);
  }

  // The same rule as the windowed way's; the choice and its source go to the log from the rule itself.
  auto chosen = setup::choose_dir(cl.dir);
  auto ignore = [](double) {};
  setup::Outcome outcome = !chosen    ? setup::Outcome(std::unexpected(setup::failure_message(chosen.error())))
                           : removing ? setup::uninstall(chosen->dir, false, ignore)
                                      : setup::install(chosen->dir, !cl.no_desktop, ignore);
  setup::schedule_self_delete(running);
  if (outcome) {
    os::log("esito: riuscito");
    return finish(0);
  }
  os::log("esito: " + outcome.error());
  surroundings.write_stderr(outcome.error() + "\n");
  return finish(1);
}

}  // namespace

int run(const std::vector<std::string>& given, const Surroundings& surroundings) {
  // A package manager's `--dir "C:\Apps\"` reaches us as one argument,
  // `C:\Apps" --log …`: Windows takes the `\"` for a quote inside the folder,
  // and the rest of the line joins it. No switch and no Windows path holds a
  // quote, so one in any argument means the line is read again, the backslash
  // before the closing quote taken as the folder's own.
  const bool reread = !os::kPosixPaths && holds_quote(given);
  const std::vector<std::string> args = reread ? read_windows_command_line(surroundings.command_line()) : given;
  const CommandLine cl = parse_command_line(args);
  // Asked first: a service account's run shows no box, not even for a log
  // that cannot be written.
  const std::optional<os::TokenFacts> token = surroundings.token_facts();
  const bool service_account = token && token->service_account;
  auto module = surroundings.module_path();
  const fs::path running = module ? *module : fs::path();
  // Before anything is started that could inherit it.
  setup::take_handover(running);
  const bool named_uninstaller = !running.empty() && setup::is_uninstaller_name(os::to_utf8(running.filename()));

  // The log opens before anything changes, so a log that cannot be written
  // stops the run with nothing done. A relative name is taken from the
  // folder this process was started in.
  std::optional<fs::path> log_file;
  if (cl.log) {
    auto full = os::full_path(os::from_utf8(*cl.log));
    os::Result<> opened = full ? os::open_log(*full) : os::Result<>(std::unexpected(full.error()));
    if (!opened) {
      if (service_account) return refuse_service_account(surroundings);
      const std::string text = os::log_failure_text(os::from_utf8(*cl.log), opened.error());
      return not_started(surroundings, cl.silent, named_uninstaller || cl.uninstall, text, text);
    }
    log_file = *full;
  }
  os::log(std::string(setup::kProductName) + " " + setup::kVersion +
             ", riga di comando: " + surroundings.command_line());
  if (reread)
    os::log("argomenti riletti: la barra rovesciata prima delle virgolette che chiudono un valore è del valore");
  log_account(token);
  // Before the uninstaller's copy too: it would run as the same account.
  if (service_account) return refuse_service_account(surroundings);

  bool removing = cl.uninstall;
  if (named_uninstaller) {
    if (running.has_parent_path()) {
      os::log(std::string("modo: rimozione ") + (cl.silent ? "silenziosa" : "con finestra") +
                 ", da una copia temporanea");
      if (cl.dir)
        os::log("cartella da --dir ignorata: \"" + *cl.dir +
                   "\" (il programma di rimozione lavora sulla propria cartella)");
      return relaunch(running, cl.silent, log_file);
    }
    removing = true;
  }
  os::log(std::string("modo: ") + (removing ? "rimozione " : "installazione ") +
             (cl.silent ? "silenziosa" : "con finestra"));

  // A quote still in the folder after the second reading is in the name
  // itself: no folder can be made of it, and another folder is no answer.
  if (!os::kPosixPaths && cl.dir && cl.dir->find('"') != std::string::npos) {
    return not_started(surroundings, cl.silent, removing, setup::quoted_dir_text(*cl.dir),
                       setup::quoted_dir_reason(*cl.dir));
  }

  if (cl.silent) return run_silent(surroundings, running, cl, removing);

  auto chosen = setup::choose_dir(cl.dir);
  if (!chosen) {
    // Neither LOCALAPPDATA nor a temporary folder to put the default in: a
    // folder named relative to wherever the program was started is no answer.
    return not_started(surroundings, false, removing, setup::failure_message(chosen.error()),
                       os::os_error_text(chosen.error()));
  }
  return finish(run_windowed(running, chosen->dir, removing, surroundings));
}

}  // namespace vontrel::startup
