#include "src/main/windowed.h"

#include <cstdlib>
#include <expected>
#include <string>

#include "src/host/bridge.h"
#include "src/host/commands.h"
#include "src/shell/backend.h"
#include "src/os/os.h"
#include "src/setup/setup.h"
#include "src/setup/uninstall.h"

namespace vontrel::startup {

namespace {
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

int not_started(const std::string& reason) {
  os::message_box("L’installazione non si è avviata: " + reason, setup::kProductName, os::BoxStyle::error);
  return 1;
}
}  // namespace

os::Outcome check_page_files_on_thread(const ThreadRunner& run_on_thread) {
  // Until the thread has run, the answer is that it did not: a thread that
  // cannot start leaves it so.
  os::Outcome context = std::unexpected("il thread che lo costruisce non è partito");
  (void)run_on_thread(kContextStack, [&] { context = host::check_page_files(); });
  return context;
}

int run_windowed(const std::filesystem::path& running, const std::filesystem::path& folder, bool removing) {
  if (!shell::ensure_webview_runtime()) return 1;
  const bool test = os::environment(setup::kTestVariable).has_value();
  setup::Setup setup(folder, removing);

  if (auto context = check_page_files_on_thread(); !context) {
    os::write_stderr("Il contesto dell’applicazione non si è potuto costruire: " + context.error() + "\n");
    return kExitNoContext;
  }

  auto shell = shell::create_shell();
  if (!shell) return not_started(shell.error());

  host::TaskPool pool;
  host::Bridge bridge(**shell, pool, (*shell)->page_origin());
  host::add_installer_commands(bridge, **shell, setup);

  std::string start_error;
  int code = (*shell)->run(
      [&] {
        try {
          if (auto r = host::open_installer_window(**shell, bridge, setup, removing, test); !r) start_error = r.error();
        } catch (const std::exception& e) {
          start_error = e.what();
        }
        if (!start_error.empty()) (*shell)->exit(1);
      },
      // A temporary uninstaller copy whose window never started keeps
      // itself, as one that ends before its loop does: only a run that got
      // as far as its window arranges the copy's deletion.
      [&] {
        if (start_error.empty()) setup::schedule_self_delete(running);
      });
  if (!start_error.empty()) return not_started(start_error);
  // The loop can only end mid-run on an exit request from outside the page;
  // the run's worker cannot be waited for then, so the process ends as it is.
  if (setup.busy.load()) {
    setup::log("finestra chiusa durante il lavoro; codice di uscita " + std::to_string(code));
    std::_Exit(code);
  }
  return code;
}

}  // namespace vontrel::startup
