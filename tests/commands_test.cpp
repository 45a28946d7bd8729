// The installer's commands in process, over a stand-in shell: what the page
// sends, what it gets back, and in which order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "src/host/commands.h"
#include "src/host/installer_window.h"
#include "product_payload.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/run_lock.h"
#include "src/setup/texts.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/commands_fixture.h"
#include "tests/support/test_support.h"
#include "version.h"

namespace vontrel::host {
namespace {

using namespace std::chrono_literals;
using namespace test_fixture;
namespace fs = std::filesystem;

TEST_F(CommandsTest, InfoForAFirstInstall) {
  int id = send("info");
  std::lock_guard lock(shell.mutex);
  ASSERT_EQ(shell.raw.size(), 1u);
  const std::string dir = nlohmann::json(os::to_utf8(temp / "Vontrel")).dump();
  // The size in millions of bytes, as a JSON number: whatever the build embeds.
  const std::string megabytes = nlohmann::json(static_cast<double>(setup::PAYLOAD_SIZE) / 1e6).dump();
  EXPECT_EQ(shell.raw[0], "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":{\"removing\":false,\"dir\":" + dir +
                              ",\"version\":\"" VONTREL_VERSION "\",\"installed\":null,\"megabytes\":" + megabytes + "}}");
}

TEST_F(CommandsTest, RunGuardAdmitsOneRunAtATime) {
  int first = send("run", {{"option", false}});
  int second = send("run", {{"option", false}});
  Json a = reply(first), b = reply(second);
  ASSERT_NE(a["ok"], b["ok"]) << a.dump() << b.dump();
  EXPECT_EQ((a["ok"] ? b : a)["error"], "Operazione già in corso.");
  EXPECT_FALSE(setup.busy.load());
  EXPECT_EQ(call("info")["value"]["installed"], VONTREL_VERSION);

  // A failed run releases the guard: the next one is accepted.
  setup.set_dir(test::unwritable_folder());
  EXPECT_EQ(call("run", {{"option", false}})["error"],
            "Windows non permette di scrivere in questa cartella. Scegline un’altra.");
  setup.set_dir(temp / "Vontrel");
  EXPECT_EQ(call("run", {{"option", false}})["ok"], true);
}

TEST_F(CommandsTest, ARunThatThrowsReleasesTheGuard) {
  ASSERT_EQ(call("event.listen", {{"event", "progress"}})["ok"], true);
  shell.fail_events = true;  // the first progress event throws out of the run
  Json failed = call("run", {{"option", false}});
  shell.fail_events = false;
  EXPECT_EQ(failed["ok"], false) << failed.dump();
  EXPECT_FALSE(setup.busy.load());
  EXPECT_TRUE(shell.handlers.close_requested()) << "the window can be closed again";
  EXPECT_EQ(call("run", {{"option", false}})["ok"], true) << "and a new run is accepted";
}

// A second setup of this user's (another window, a script) at work: the
// page's run is answered at once with the sentence, and changes nothing.
TEST_F(CommandsTest, ARunWhileAnotherSetupRunsIsRefusedAtOnce) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false, taken = false, done = false;
  std::thread other([&] {
    auto lock = setup::claim_run(0);
    std::unique_lock l(m);
    ready = true;
    taken = lock.has_value();
    cv.notify_all();
    cv.wait(l, [&] { return done; });
  });
  {
    std::unique_lock l(m);
    cv.wait(l, [&] { return ready; });
  }
  Json refused = call("run", {{"option", false}});
  {
    std::lock_guard l(m);
    done = true;
  }
  cv.notify_all();
  other.join();

  ASSERT_TRUE(taken);
  EXPECT_EQ(refused["error"], setup::kAnotherRunText) << refused.dump();
  EXPECT_FALSE(fs::exists(temp / "Vontrel")) << "nothing was written";
  EXPECT_FALSE(setup.busy.load());
  EXPECT_EQ(call("run", {{"option", false}})["ok"], true) << "once the other run ends, a run is accepted";
}

TEST_F(CommandsTest, PickDirWhenTheLoopIsGoneEndsTheWait) {
  shell.loop_gone = true;
  Json r = call("pick_dir");
  EXPECT_EQ(r["ok"], false) << r.dump();
  EXPECT_EQ(r["error"], "La finestra si è chiusa prima della scelta della cartella.");
  EXPECT_EQ(setup.dir(), temp / "Vontrel");
}

TEST_F(CommandsTest, ProgressArrivesInOrderBeforeTheResult) {
  EXPECT_EQ(call("event.listen", {{"event", "progress"}})["ok"], true);
  int id = send("run", {{"option", true}});
  ASSERT_EQ(reply(id)["ok"], true);
  std::lock_guard lock(shell.mutex);
  std::vector<double> progress;
  std::size_t result_at = 0;
  for (std::size_t i = 0; i < shell.posted.size(); ++i) {
    const Json& m = shell.posted[i];
    if (m.contains("event")) {
      EXPECT_EQ(m["event"], "progress");
      progress.push_back(m["payload"].get<double>());
    } else if (m["id"] == id) {
      result_at = i;
    }
  }
  // One report per 128 KiB written, then the three steps after the product.
  const std::size_t expected = (setup::PAYLOAD_SIZE + 131071) / 131072 + 3;
  ASSERT_EQ(progress.size(), expected);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_EQ(result_at, shell.posted.size() - 1) << "the result comes after every event";
}

TEST_F(CommandsTest, NoProgressWithoutListening) {
  ASSERT_EQ(call("run", {{"option", false}})["ok"], true);
  std::lock_guard lock(shell.mutex);
  for (const auto& m : shell.posted) EXPECT_FALSE(m.contains("event"));
}

TEST_F(CommandsTest, PickDirNamesTheFolder) {
  const std::string root = os::kPosixPaths ? "/" : "D:\\";
  const std::string apps = os::kPosixPaths ? "/opt/apps" : "C:\\Apps";
  const std::string sep = os::kPosixPaths ? "/" : "\\";
  struct Case {
    FolderChoice choice;
    Json value;  // the resolved value; a string error for a rejection
    bool ok;
  } cases[] = {
      {{FolderChoice::chosen, os::from_utf8(root)}, root + "Vontrel", true},
      {{FolderChoice::chosen, os::from_utf8(apps)}, apps + sep + "Vontrel", true},
      {{FolderChoice::chosen, os::from_utf8(apps + sep + "VONTREL")}, apps + sep + "VONTREL", true},
      {{FolderChoice::chosen, os::from_utf8(apps + sep + "vontrel")}, apps + sep + "vontrel", true},
      {{FolderChoice::chosen, os::from_utf8(apps + sep + "Vontrel2")}, apps + sep + "Vontrel2" + sep + "Vontrel", true},
      {{FolderChoice::cancelled, {}}, Json(), true},
      {{FolderChoice::not_local, {}}, "Cartella non valida.", false},
      // No dialog hands back a relative folder; the rule --dir passes still holds.
      {{FolderChoice::chosen, os::from_utf8("apps")}, "Cartella non valida.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    setup.set_dir(temp / "before");
    shell.next_choice = c.choice;
    Json r = call("pick_dir");
    EXPECT_EQ(r["ok"], c.ok);
    EXPECT_EQ(r[c.ok ? "value" : "error"], c.value);
    const bool changed = c.ok && !c.value.is_null();
    EXPECT_EQ(setup.dir(), changed ? os::from_utf8(c.value.get<std::string>()) : temp / "before");
    if (changed) {
      EXPECT_EQ(call("info")["value"]["dir"], c.value);
    }
  }
  EXPECT_EQ(shell.dialog_title, "Dove installare Vontrel");
}

TEST_F(CommandsTest, OpenPageKnowsTwoPages) {
  for (const char* page : {"termini", "privacy", "Termini", "", "../x"}) EXPECT_EQ(call("open_page", {{"page", page}})["ok"], true);
  const std::string site = setup::product_website();
  EXPECT_EQ(opened, (std::vector<std::string>{site + "/termini/", site + "/privacy/"}));
}

TEST_F(CommandsTest, LaunchOfAMissingProduct) {
  fs::create_directories(temp / "Vontrel");  // installed once, the product since deleted
  Json r = call("launch");
  EXPECT_EQ(r["error"], "Vontrel non si è avviato: " + os::system_message(2) + " (os error 2)");
  EXPECT_FALSE(shell.exit_code.has_value()) << "the installer stays open";
}

TEST_F(CommandsTest, LaunchStartsTheProductAndExits) {
  fs::create_directories(temp / "Vontrel");
  ASSERT_TRUE(os::copy_file(test::stand_in_product(), temp / "Vontrel" / "vontrel.exe"));
  ExternalPrograms programs;
  fs::path started;
  programs.start = [&](const fs::path& p) -> os::Result<> {
    started = p;
    return {};
  };
  Bridge own(shell, pool, kOrigin);
  add_installer_commands(own, shell, setup, programs);
  own.receive(kOrigin, R"({"id":900,"cmd":"launch","args":{}})");
  EXPECT_EQ(reply(900)["ok"], true);
  EXPECT_EQ(started, temp / "Vontrel" / "vontrel.exe");
  EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(CommandsTest, WindowCommandsAndTheCloseGuard) {
  EXPECT_EQ(call("minimize")["ok"], true);
  EXPECT_EQ(call("close")["ok"], true);
  setup.busy = true;
  EXPECT_EQ(call("close")["ok"], true);
  setup.busy = false;
  EXPECT_EQ(shell.minimized, 1);
  EXPECT_EQ(shell.close_answers, (std::vector<bool>{true, false}));
  EXPECT_EQ(call("window.start_dragging")["ok"], true);
  EXPECT_EQ(shell.drags, 1);
}

TEST_F(CommandsTest, WindowSettingsAndHandlers) {
  EXPECT_EQ(shell.settings.title, "Installa Vontrel");
  EXPECT_EQ(installer_window_settings(true, false)->title, "Rimuovi Vontrel");
  EXPECT_EQ(shell.settings.width, 860);
  EXPECT_EQ(shell.settings.height, 540);
  EXPECT_FALSE(shell.settings.visible);
  EXPECT_FALSE(shell.settings.decorations);
  EXPECT_FALSE(shell.settings.focusable);
  EXPECT_TRUE(installer_window_settings(false, false)->focusable);
  EXPECT_EQ(shell.settings.data_folder, os::temp_directory().value() / "Vontrel-Setup");
  EXPECT_EQ(shell.position, std::make_pair(-6000, 0));

  struct Nav {
    const char* url;
    bool allowed;
  } navs[] = {
      {"vontrel://installer/index.html", true},
      {"vontrel://installer.evil/index.html", false},
      {"https://example.com/", false},
      {"https://installer@example.com/", false},
      {"about:blank", false},
  };
  for (const auto& n : navs) EXPECT_EQ(shell.handlers.allow_navigation(n.url), n.allowed) << n.url;
  EXPECT_EQ(shell.shown, 0);
  shell.handlers.page_loaded();
  EXPECT_EQ(shell.shown, 1);
}

}  // namespace
}  // namespace vontrel::host
