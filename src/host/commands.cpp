#include "src/host/commands.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "product_payload.h"
#include "src/setup/identity.h"
#include "src/setup/install.h"
#include "src/setup/paths.h"
#include "src/setup/run_lock.h"
#include "src/setup/texts.h"
#include "src/setup/uninstall.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::host {

namespace fs = std::filesystem;

namespace {

// Runs `task` on the event-loop thread and waits for its value; nothing when
// the loop is gone first. The promise goes with the queued task, so a loop
// that ends without running it breaks the promise instead of leaving this
// thread (and the task pool's destructor after it) waiting for good.
template <class T>
std::optional<T> on_event_loop(Shell& shell, std::function<T()> task) {
  // A promise can't be copied, but std::function needs a copyable closure; the shared pointer
  // makes it one.
  auto done = std::make_shared<std::promise<T>>();
  auto answer = done->get_future();
  // The queued task holds the only reference.
  shell.dispatch([done = std::move(done), task = std::move(task)] { done->set_value(task()); });
  // A promise destroyed without a value arrives here as a future_error and becomes an empty
  // result.
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

// Holds the window's busy flag (Setup::busy) for one run the page asked for,
// released however the run ends: while it is held a second run is refused and
// the close guard keeps the window open. The lock against other setups of
// this user is setup::claim_run's, taken after it.
class BusyFlagGuard {
 public:
  explicit BusyFlagGuard(std::atomic<bool>& busy) : busy_(busy), claimed_(!busy.exchange(true)) {}
  ~BusyFlagGuard() {
    if (claimed_) busy_.store(false);
  }
  BusyFlagGuard(const BusyFlagGuard&) = delete;
  BusyFlagGuard& operator=(const BusyFlagGuard&) = delete;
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
                BusyFlagGuard busy(setup.busy);
                if (!busy) return std::unexpected(setup::kBusyText);
                // Another setup of this user's at work: the page says so at once.
                auto run_lock = setup::claim_run(0);
                if (!run_lock) return std::unexpected(run_lock.error());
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
                    on_event_loop<FolderChoice>(shell, [&shell] { return shell.pick_folder(setup::kFolderDialogTitle); });
                if (!picked) return std::unexpected(setup::kFolderDialogClosedText);
                const FolderChoice& choice = *picked;
                if (choice.kind == FolderChoice::cancelled) return Json();
                if (choice.kind == FolderChoice::not_local) return std::unexpected(setup::kInvalidFolderText);
                auto dir = setup::name_picked_dir(choice.folder);
                if (!dir) return std::unexpected(setup::kInvalidFolderText);
                setup.set_dir(*dir);
                return Json(os::to_utf8(*dir));
              }});

  bridge.add({"launch", {}, Runs::on_event_loop, [&setup, &shell, start = programs.start](const Json&) -> CommandResult {
                return setup.with_dir([&](const fs::path& dir) -> CommandResult {
                  if (auto r = start(setup::product_path(dir)); !r)
                    return std::unexpected(setup::product_not_started_text(os::os_error_text(r.error())));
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

}  // namespace vontrel::host
