// Work for the main context, from any thread, done in the order it came:
// tasks, and scripts for the page. It is done later, never inline: the
// event-loop thread that dispatches to itself must not re-enter the code it is
// in. One source serves the whole queue, and the scripts that wait side by
// side go to the page as one evaluation: a flood of answers then costs neither
// a GLib source nor a trip to the web process each.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace vontrel::shell {

class MainQueue {
 public:
  // `run_script` evaluates joined scripts in the page.
  explicit MainQueue(std::function<void(const std::string&)> run_script);
  // Work still queued is dropped, never done.
  ~MainQueue();

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> task) { add({std::move(task), {}}); }
  void post_script(std::string script) { add({nullptr, std::move(script)}); }
  // Drops everything waiting, unrun.
  void clear();

 private:
  struct Item {
    std::function<void()> task;  // empty for a script
    std::string script;
  };
  struct Source {
    GSource base;
    MainQueue* queue;
  };

  void add(Item item);
  bool has_work();
  void drain();

  static gboolean prepare(GSource* source, gint* timeout);
  static gboolean check(GSource* source);
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  static GSourceFuncs kFuncs;

  std::function<void(const std::string&)> run_script_;
  GSource* source_;
  std::mutex mutex_;
  std::deque<Item> items_;
};

}  // namespace vontrel::shell
