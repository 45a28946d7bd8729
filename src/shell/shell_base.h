// What every shell backend decides the same way, written once: the window's
// lifecycle around the event loop, the exit code the first request sets, a
// loop that has ended dropping the work still sent to it, the focus rule, and
// the shared code's handlers called so that nothing unwinds into the
// platform's frames. A backend derives from ShellBase and does only what its
// platform does differently: open and close its window, run and quit its
// loop, queue work, and the window's own operations.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "src/host/shell.h"
#include "src/host/transport.h"

namespace vontrel::shell {

// The interface this floor implements, and its value types.
using host::FolderChoice;
using host::Response;
using host::Shell;
using host::WindowHandlers;
using host::WindowSettings;

class ShellBase : public Shell {
 public:
  // One window per shell: the settings and handlers are kept here, then the
  // backend opens its window.
  setup::Outcome create_window(const WindowSettings& settings, WindowHandlers handlers) final;
  // `start` inside the loop (an exit it asks for ends the loop; what it
  // throws ends it with code 1), the loop until an exit, then the window
  // goes at once (what follows the loop may take a while), then `final_exit`.
  int run(std::function<void()> start, std::function<void()> final_exit) final;
  // The first request decides the code: the window's own destruction on the
  // way out must not overwrite the code a command asked for.
  void exit(int code) final;
  // Once the loop has ended, work is dropped unrun, so whoever waits on it
  // (a worker waiting for the folder dialog) is released, not left waiting.
  void dispatch(std::function<void()> task) final;

  // Calls code of the shared side from a platform callback: what it throws
  // ends here, is written to standard error (the shells' log), and
  // `fallback` is the answer.
  template <class R, class F>
  static R guarded(R fallback, F&& handler) noexcept {
    try {
      return std::forward<F>(handler)();
    } catch (...) {
      report_exception();
    }
    return fallback;
  }
  template <class F>
  static void guarded(F&& handler) noexcept {
    guarded(0, [&] { return std::forward<F>(handler)(), 0; });
  }

 protected:
  // The backend's native window and webview, built from settings() and
  // handlers(), loading the page; shown at once when settings().visible.
  virtual setup::Outcome open_window() = 0;
  virtual bool has_window() const = 0;
  // Closes the window and its webview, if any; called again is harmless.
  virtual void close_window() = 0;
  // Runs `start` on the event-loop thread once the loop runs, and the loop
  // until quit_loop.
  virtual void run_loop(std::function<void()> start) = 0;
  // Event-loop thread or any other: ends the loop (exit_code() is set).
  virtual void quit_loop() = 0;
  // Runs `task` on the event-loop thread, later, never inline.
  virtual void queue_task(std::function<void()> task) = 0;
  // Drops the work still queued; called once the loop has ended.
  virtual void drop_queued_tasks() = 0;

  const WindowSettings& settings() const { return settings_; }
  // A window under test takes no focus, nor does one that must not.
  bool takes_focus() const { return settings_.focusable && settings_.focused; }
  bool quitting() const { return quitting_; }
  int exit_code() const { return exit_code_; }

  // The shared side's handlers, guarded. A request the page host fails on is
  // answered 500; a refused or failed question is a no.
  Response serve(std::string_view url);
  bool allow_navigation(std::string_view url);
  void deliver_message(std::string_view origin, std::string_view text);
  bool close_requested();
  void page_loaded();

 private:
  // Writes what the exception being handled says; called from a catch.
  static void report_exception() noexcept;
  void loop_ended();

  WindowSettings settings_;
  WindowHandlers handlers_;
  std::atomic<bool> quitting_{false};
  std::atomic<int> exit_code_{0};
  std::mutex loop_mutex_;  // orders dispatch against the loop's end
  bool ended_ = false;
};

}  // namespace vontrel::shell
