// The GTK window's queue, driven by GLib's own default loop: what waits side
// by side reaches the page as one evaluation, a task keeps its place between
// scripts, work a task posts waits for a later turn, another thread's post
// wakes a sleeping loop, and what is still queued at the end is never run.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "src/shell/gtk/main_queue.h"

namespace vontrel::shell {
namespace {

struct Recorder {
  std::vector<std::string> events;
  MainQueue queue{[this](const std::string& scripts) { events.push_back("eval:" + scripts); }};
  void task(const std::string& name) {
    queue.post([this, name] { events.push_back("task:" + name); });
  }
};

// Runs the default context until nothing is ready to dispatch.
void turn_until_idle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainQueue, WorkWaitingSideBySideIsDoneInOrderWithItsScriptsJoined) {
  struct Case {
    const char* name;
    std::vector<std::string> posts;  // "s:x" a script, "t:x" a task
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"scripts alone, one evaluation", {"s:a;", "s:b;", "s:c;"}, {"eval:a;b;c;"}},
      {"a task keeps its place", {"s:a;", "t:one", "s:b;", "s:c;"}, {"eval:a;", "task:one", "eval:b;c;"}},
      {"tasks alone", {"t:one", "t:two"}, {"task:one", "task:two"}},
      {"nothing posted", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    for (const auto& post : c.posts) {
      if (post.starts_with("s:")) r.queue.post_script(post.substr(2));
      else r.task(post.substr(2));
    }
    EXPECT_TRUE(r.events.empty()) << "nothing is done inline";
    turn_until_idle();
    EXPECT_EQ(r.events, c.expected);
  }
}

TEST(MainQueue, WhatATaskPostsWaitsForALaterTurn) {
  Recorder r;
  r.queue.post([&] {
    r.events.push_back("task:first");
    r.queue.post_script("late;");
    r.task("late");
  });
  r.queue.post_script("waiting;");
  ASSERT_TRUE(g_main_context_iteration(nullptr, FALSE));
  EXPECT_EQ(r.events, (std::vector<std::string>{"task:first", "eval:waiting;"}));
  turn_until_idle();
  EXPECT_EQ(r.events, (std::vector<std::string>{"task:first", "eval:waiting;", "eval:late;", "task:late"}));
}

TEST(MainQueue, AnotherThreadsPostWakesTheSleepingLoop) {
  Recorder r;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) r.queue.post_script("x;");
    r.task("last");
  });
  // Blocks until there is work: without the wake-up it would sleep forever.
  while (r.events.empty() || r.events.back() != "task:last") g_main_context_iteration(nullptr, TRUE);
  worker.join();
  std::string scripts;
  for (const auto& e : r.events)
    if (e.starts_with("eval:")) scripts += e.substr(5);
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "x;";
  EXPECT_EQ(scripts, expected);
}

TEST(MainQueue, WorkStillQueuedIsDroppedUnrun) {
  std::vector<std::string> events;
  {
    MainQueue queue([&](const std::string& s) { events.push_back(s); });
    queue.post([&] { events.push_back("task"); });
    queue.post_script("dropped;");
  }
  turn_until_idle();
  EXPECT_TRUE(events.empty());

  MainQueue queue([&](const std::string& s) { events.push_back(s); });
  queue.post_script("cleared;");
  queue.clear();
  turn_until_idle();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vontrel::shell
