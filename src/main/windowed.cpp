#include "src/main/windowed.h"

#include <cstdlib>
#include <expected>
#include <string>

#include "src/host/bridge.h"
#include "src/host/commands.h"
#include "src/host/installer_window.h"
#include "src/host/page_host.h"
#include "src/os/log.h"
#include "src/os/os.h"
#include "src/setup/identity.h"
#include "src/setup/setup.h"
#include "src/setup/texts.h"
#include "src/setup/uninstall.h"
#include "src/shell/backend.h"

namespace vontrel::startup {

namespace {
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

int not_started(const Surroundings& surroundings, bool removing, const std::string& reason) {
  const std::string text = setup::not_started_text(removing, reason);
  os::log("esito: " + text);
  surroundings.message_box(text, setup::kProductName, os::BoxStyle::error);
  return 1;
}
}  // namespace

setup::Outcome check_page_files_on_thread(const ThreadRunner& run_on_thread) {
  // Until the thread has run, the answer is that it did not: a thread that
  // cannot start leaves it so.
  setup::Outcome context = std::unexpected(setup::kContextThreadNotStartedText);
  (void)run_on_thread(kContextStack, [&] { context = host::check_page_files(); });
  return context;
}

int run_windowed(const std::filesystem::path& running, const std::filesystem::path& folder, bool removing,
                 const Surroundings& surroundings) {
  if (!surroundings.ensure_webview_runtime()) {
    // The check has told the user already, in its prompt or its failure box.
    os::log("esito: WebView2 non è disponibile: la finestra non si apre");
    return 1;
  }
  const bool test = os::environment(setup::kTestVariable).has_value();
  setup::Setup setup(folder, removing);

  if (auto context = check_page_files_on_thread(surroundings.run_on_thread); !context) {
    const std::string text = setup::no_context_text(context.error());
    os::log("esito: " + text);
    surroundings.write_stderr(text + "\n");
    return kExitNoContext;
  }

  auto shell = surroundings.create_shell();
  if (!shell) return not_started(surroundings, removing, shell.error());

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
  if (!start_error.empty()) return not_started(surroundings, removing, start_error);
  // The loop can only end mid-run on an exit request from outside the page;
  // the run's worker cannot be waited for then, so the process ends as it is.
  if (setup.busy.load()) {
    os::log("finestra chiusa durante il lavoro; codice di uscita " + std::to_string(code));
    std::_Exit(code);
  }
  return code;
}

}  // namespace vontrel::startup
