// A stand-in shell that records what the shared code asks of it, and a
// fixture with the installer's commands on a bridge over it: what the page
// sends, and what it gets back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/host/commands.h"
#include "src/host/installer_window.h"
#include "tests/support/test_support.h"

namespace vontrel::host::test_fixture {

namespace fs = std::filesystem;
inline constexpr const char* kOrigin = "vontrel://installer";

class FakeShell : public Shell {
 public:
  std::string page_origin() const override { return kOrigin; }
  setup::Outcome create_window(const WindowSettings& s, WindowHandlers h) override {
    settings = s;
    handlers = std::move(h);
    return {};
  }
  setup::Outcome move_to_physical(int x, int y) override {
    position = {x, y};
    return {};
  }
  void show() override { ++shown; }
  void minimize() override { ++minimized; }
  void request_close() override { close_answers.push_back(handlers.close_requested()); }
  void start_dragging() override { ++drags; }
  FolderChoice pick_folder(const std::string& title) override {
    dialog_title = title;
    return next_choice;
  }
  void post_to_page(std::string text) override {
    if (fail_events && text.find("\"event\"") != std::string::npos) throw std::runtime_error("the page is gone");
    std::lock_guard lock(mutex);
    posted.push_back(nlohmann::ordered_json::parse(text));
    raw.push_back(std::move(text));
    arrived.notify_all();
  }
  // With `loop_gone`, a task is dropped unrun, as a shell whose loop has
  // ended drops what is queued for it.
  void dispatch(std::function<void()> task) override {
    if (!loop_gone) task();
  }
  void exit(int code) override { exit_code = code; }
  int run(std::function<void()>, std::function<void()>) override { return 0; }

  std::atomic<bool> fail_events{false}, loop_gone{false};
  WindowSettings settings;
  WindowHandlers handlers;
  std::pair<int, int> position{0, 0};
  int shown = 0, minimized = 0, drags = 0;
  std::vector<bool> close_answers;
  FolderChoice next_choice;
  std::string dialog_title;
  std::optional<int> exit_code;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Json> posted;
  std::vector<std::string> raw;
};

class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    ExternalPrograms programs;
    programs.open_url = [this](const std::string& url) { opened.push_back(url); };
    add_installer_commands(bridge, shell, setup, programs);
    ASSERT_TRUE(open_installer_window(shell, bridge, setup, false, true));
  }

  // Sends a request and returns its id.
  int send(const std::string& cmd, Json args = Json::object(), const char* origin = kOrigin) {
    int id = next_id++;
    bridge.receive(origin, Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }
  // The reply to `id`, waiting for a pooled command to finish.
  Json reply(int id) {
    std::unique_lock lock(shell.mutex);
    Json found;
    shell.arrived.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& m : shell.posted)
        if (m.contains("id") && m["id"] == id) return found = m, true;
      return false;
    });
    return found;
  }
  Json call(const std::string& cmd, Json args = Json::object()) { return reply(send(cmd, std::move(args))); }

  test::UserFixture user;
  test::TempDir temp;
  setup::Setup setup{temp / "Vontrel", false};
  FakeShell shell;
  TaskPool pool;
  Bridge bridge{shell, pool, kOrigin};
  std::vector<std::string> opened;
  int next_id = 1;
};

}  // namespace vontrel::host::test_fixture
