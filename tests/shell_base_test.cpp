// The lifecycle both window backends share, through a backend of our own
// derived from ShellBase: what runs when, which exit code wins, what happens
// to work sent to a loop that has ended, and the shared code's handlers
// called so that what they throw never reaches the platform.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/shell/shell_base.h"

namespace vontrel::shell {
namespace {

// A backend whose "loop" runs the start, then the queued tasks, until asked
// to quit; it records what the base asks of it.
class FakeBackend final : public ShellBase {
 public:
  std::vector<std::string> events;
  bool throw_in_task = false;

  std::string page_origin() const override { return "test://page"; }
  setup::Outcome move_to_physical(int, int) override { return {}; }
  void show() override {}
  void minimize() override {}
  void request_close() override {}
  void start_dragging() override {}
  FolderChoice pick_folder(const std::string&) override { return {}; }
  void post_to_page(std::string) override {}

  // The base's guarded handlers, for the tests to call as a backend does.
  using ShellBase::allow_navigation;
  using ShellBase::close_requested;
  using ShellBase::serve;

 protected:
  setup::Outcome open_window() override {
    open_ = true;
    events.push_back("open " + settings().title);
    return {};
  }
  bool has_window() const override { return open_; }
  void close_window() override {
    if (open_) events.push_back("close");
    open_ = false;
  }
  void run_loop(std::function<void()> start) override {
    events.push_back("loop");
    start();
    while (!quit_ && !tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guarded(task);
    }
    events.push_back("loop ended");
  }
  void quit_loop() override { quit_ = true; }
  void queue_task(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void drop_queued_tasks() override {
    if (!tasks_.empty()) events.push_back("dropped " + std::to_string(tasks_.size()));
    tasks_.clear();
  }

 private:
  bool open_ = false;
  bool quit_ = false;
  std::deque<std::function<void()>> tasks_;
};

WindowSettings titled(const std::string& title) {
  WindowSettings s;
  s.title = title;
  return s;
}

TEST(ShellBase, RunsTheStartInsideTheLoopThenClosesThenEnds) {
  FakeBackend shell;
  int code = shell.run(
      [&] {
        shell.events.push_back("start");
        ASSERT_TRUE(shell.create_window(titled("Installa Vontrel"), {}));
        shell.dispatch([&] { shell.exit(3); });
        shell.dispatch([&] { shell.exit(5); });  // the first request decides
        shell.dispatch([&] { shell.events.push_back("never runs"); });
      },
      [&] { shell.events.push_back("final exit"); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(shell.events, (std::vector<std::string>{"loop", "start", "open Installa Vontrel", "loop ended",
                                                     "dropped 2", "close", "final exit"}));
  // Work sent once the loop has ended goes nowhere, and is not kept.
  shell.dispatch([&] { shell.events.push_back("late"); });
  EXPECT_EQ(shell.events.back(), "final exit");
}

TEST(ShellBase, AStartThatThrowsEndsTheRunWithOneAndSaysWhy) {
  FakeBackend shell;
  bool final_exit = false;
  testing::internal::CaptureStderr();
  int code = shell.run(
      [&] {
        ASSERT_TRUE(shell.create_window(titled("x"), {}));
        throw std::runtime_error("la pagina non c’è");
      },
      [&] { final_exit = true; });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("la pagina non c’è"), std::string::npos) << said;
  EXPECT_TRUE(final_exit);
  EXPECT_EQ(shell.events.back(), "close") << "the window goes";
}

TEST(ShellBase, AnExitBeforeTheRunSkipsStartAndLoop) {
  FakeBackend shell;
  shell.exit(7);
  bool started = false, final_exit = false;
  EXPECT_EQ(shell.run([&] { started = true; }, [&] { final_exit = true; }), 7);
  EXPECT_FALSE(started);
  EXPECT_TRUE(final_exit);
  EXPECT_TRUE(shell.events.empty());
}

TEST(ShellBase, OneWindowAndGuardedHandlers) {
  FakeBackend shell;
  WindowHandlers handlers;
  handlers.serve = [](std::string_view) -> Response { throw std::runtime_error("no table"); };
  handlers.allow_navigation = [](std::string_view) -> bool { throw std::logic_error("no rule"); };
  ASSERT_TRUE(shell.create_window(titled("x"), handlers));
  auto second = shell.create_window(titled("y"), {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "la finestra esiste già");

  testing::internal::CaptureStderr();
  EXPECT_EQ(shell.serve("test://page/index.html").status, 500) << "a page host that throws answers 500";
  EXPECT_FALSE(shell.allow_navigation("test://page/")) << "a rule that throws allows nothing";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no table"), std::string::npos) << said;
  EXPECT_NE(said.find("no rule"), std::string::npos) << said;
  EXPECT_TRUE(shell.close_requested()) << "with no close guard, the window may close";
}

}  // namespace
}  // namespace vontrel::shell
