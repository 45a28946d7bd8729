#include "src/host/commands.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "src/host/transport.h"
#include "product_payload.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/install.h"
#include "src/setup/log.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/uninstall.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderDialogTitle = "Dove installare Vontrel";

// Runs `task` on the event-loop thread and waits for its value; nothing when
// the loop is gone first. The promise goes with the queued task, so a loop
// that ends without running it breaks the promise instead of leaving this
// thread (and the task pool's destructor after it) waiting for good.
template <class T>
std::optional<T> on_event_loop(Shell& shell, std::function<T()> task) {
  auto done = std::make_shared<std::promise<T>>();
  auto answer = done->get_future();
  // The queued task holds the only reference.
  shell.dispatch([done = std::move(done), task = std::move(task)] { done->set_value(task()); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

// Holds the run guard for one run; released however the run ends.
class RunClaim {
 public:
  explicit RunClaim(std::atomic<bool>& busy) : busy_(busy), claimed_(!busy.exchange(true)) {}
  ~RunClaim() {
    if (claimed_) busy_.store(false);
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  explicit operator bool() const { return claimed_; }

 private:
  std::atomic<bool>& busy_;
  const bool claimed_;
};

}  // namespace

void add_installer_commands(Bridge& bridge, Shell& shell, setup::Setup& setup, ExternalPrograms programs) {
  using Runs = Command::Runs;

  bridge.add({"info", {}, Runs::on_event_loop, [&setup](const Json&) -> CommandResult {
                return setup.with_dir([&](const fs::path& dir) {
                  auto installed = setup::read_installed();
                  return Json{
                      {"removing", setup.removing},
                      {"dir", os::to_utf8(dir)},
                      {"version", setup::kVersion},
                      {"installed", installed ? Json(installed->version) : Json()},
                      {"megabytes", static_cast<double>(setup::PAYLOAD_SIZE) / 1000000.0},
                  };
                });
              }});

  bridge.add({"run", {{"option", Json::value_t::boolean}}, Runs::on_pool, [&setup, &bridge](const Json& args) -> CommandResult {
                RunClaim claim(setup.busy);
                if (!claim) return std::unexpected("Operazione già in corso.");
                // Another setup of this user's at work: the page says so at once.
                const auto began = std::chrono::steady_clock::now();
                auto lock = setup::claim_run(0);
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - began).count();
                if (!lock) {
                  setup::log("blocco non preso dopo " + std::to_string(waited) + " ms");
                  return std::unexpected(lock.error());
                }
                setup::log("blocco preso dopo " + std::to_string(waited) + " ms");
                const fs::path dir = setup.dir();
                const bool option = args["option"].get<bool>();
                auto report = [&bridge](double fraction) { bridge.emit("progress", fraction); };
                setup::Outcome outcome = setup.removing ? setup::uninstall(dir, option, report)
                                                        : setup::install(dir, option, report);
                if (!outcome) return std::unexpected(outcome.error());
                return Json();
              }});

  bridge.add({"pick_dir", {}, Runs::on_pool, [&setup, &shell](const Json&) -> CommandResult {
                auto picked =
                    on_event_loop<FolderChoice>(shell, [&shell] { return shell.pick_folder(kFolderDialogTitle); });
                if (!picked) return std::unexpected("La finestra si è chiusa prima della scelta della cartella.");
                const FolderChoice& choice = *picked;
                if (choice.kind == FolderChoice::cancelled) return Json();
                if (choice.kind == FolderChoice::not_local) return std::unexpected("Cartella non valida.");
                auto folder = setup::name_picked_dir(choice.folder);
                if (!folder) return std::unexpected("Cartella non valida.");
                setup.set_dir(*folder);
                return Json(os::to_utf8(*folder));
              }});

  bridge.add({"launch", {}, Runs::on_event_loop, [&setup, &shell, start = programs.start](const Json&) -> CommandResult {
                return setup.with_dir([&](const fs::path& dir) -> CommandResult {
                  if (auto r = start(setup::product_path(dir)); !r)
                    return std::unexpected("Vontrel non si è avviato: " + setup::os_error_text(r.error()));
                  shell.exit(0);
                  return Json();
                });
              }});

  bridge.add({"open_page", {{"page", Json::value_t::string}}, Runs::on_event_loop,
              [open = programs.open_url](const Json& args) -> CommandResult {
                const std::string page = args["page"].get<std::string>();
                if (page == "termini" || page == "privacy") open(std::string(setup::product_website()) + "/" + page + "/");
                return Json();
              }});

  bridge.add({"minimize", {}, Runs::on_event_loop, [&shell](const Json&) -> CommandResult {
                shell.minimize();
                return Json();
              }});

  bridge.add({"close", {}, Runs::on_event_loop, [&shell](const Json&) -> CommandResult {
                shell.request_close();  // the close guard refuses it during a run
                return Json();
              }});
}

os::Result<WindowSettings> installer_window_settings(bool removing, bool test) {
  auto temp = os::temp_directory();
  if (!temp) return std::unexpected(temp.error());
  WindowSettings s;
  s.title = removing ? "Rimuovi Vontrel" : "Installa Vontrel";
  s.data_folder = *temp / os::from_utf8("Vontrel-Setup");
  s.focused = !test;
  s.focusable = !test;
  return s;
}

os::Outcome open_installer_window(Shell& shell, Bridge& bridge, setup::Setup& setup,
                                                       bool removing, bool test) {
  const std::string page_host = url_host(shell.page_origin());
  WindowHandlers handlers{
      .serve = [](std::string_view url) { return serve_page_file(url); },
      .allow_navigation = [page_host](std::string_view url) {
        const std::string host = url_host(url);
        return !host.empty() && host == page_host;
      },
      .message = [&bridge](std::string_view origin, std::string_view text) { bridge.receive(origin, text); },
      .close_requested = [&setup] { return !setup.busy.load(); },
      .page_loaded = [&shell] { shell.show(); },
  };
  // The webview keeps its data in the temporary folder; without one it
  // would pick a place of its own, beside the program.
  auto settings = installer_window_settings(removing, test);
  if (!settings)
    return std::unexpected("la cartella temporanea non è disponibile: " + setup::os_error_text(settings.error()));
  if (auto r = shell.create_window(*settings, std::move(handlers)); !r) return r;
  if (test) return shell.move_to_physical(-6000, 0);
  return {};
}

os::Outcome check_page_files(std::span<const PageFile> files) {
  // Every file decoded once and checked: a damaged page is a window that
  // cannot be built, not a blank or broken page.
  for (const auto& f : files)
    if (auto body = decode_page_file(f); !body) return std::unexpected(body.error());
  for (const auto& f : files)
    if (f.key == "/index.html") return {};
  return std::unexpected("la pagina di installazione manca dal programma");
}

}  // namespace vontrel::host
