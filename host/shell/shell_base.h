// What every shell backend decides the same way, written once: the exit code
// the first request sets, a loop that has ended dropping the work still sent
// to it, the shared code's handlers called so that nothing unwinds into the
// platform's frames, and the page's end of the bridge (the transport script,
// its per-start secret, the delivery of a message, a document's origin). A
// backend derives from ShellBase and does only what its platform does
// differently: create, navigate, evaluate, queue work, run and quit.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "host/shell/shell.h"

namespace vontrel::host {

class ShellBase : public Shell {
 public:
  // The first request decides the code: the window's own destruction on the
  // way out must not overwrite the code a command asked for.
  void exit(int code) final;
  // Once the loop has ended, work is dropped unrun, so whoever waits on it
  // (a worker waiting for the folder dialog) is released, not left waiting.
  void dispatch(std::function<void()> task) final;

  // Calls one of the shared code's handlers from a platform callback: what it
  // throws ends there, and `fallback` is the answer.
  template <class R, class F>
  static R guarded(R fallback, F&& handler) noexcept {
    try {
      return std::forward<F>(handler)();
    } catch (...) {
      return fallback;
    }
  }
  template <class F>
  static void guarded(F&& handler) noexcept {
    try {
      std::forward<F>(handler)();
    } catch (...) {
    }
  }

 protected:
  // Event-loop thread or any other: ends the loop (exit_code() is set).
  virtual void quit_loop() = 0;
  // Runs `task` on the event-loop thread, later, never inline.
  virtual void queue_task(std::function<void()> task) = 0;
  // Drops the work still queued; called once the loop has ended.
  virtual void drop_queued_tasks() = 0;

  // The backend's run() calls this when its loop has returned.
  void loop_ended();
  bool quitting() const { return quitting_; }
  int exit_code() const { return exit_code_; }

 private:
  std::atomic<bool> quitting_{false};
  std::atomic<int> exit_code_{0};
  std::mutex loop_mutex_;  // orders dispatch against the loop's end
  bool ended_ = false;
};

// The script the shell runs in every document before the page's own scripts:
// in the top-level document only, it defines window.__setupTransport on top of
// `post_native`, a JavaScript expression that takes one string and hands it to
// the native side, with `secret` in front of every message.
std::string transport_script(std::string_view post_native, std::string_view secret = {});

// A new random secret for one start of the program, for a backend whose
// message channel every frame of the view can reach: a message that does not
// begin with it did not come through the top document's transport.
std::string transport_secret();

// The script that delivers `text` to the page's transport. The text goes in
// as a JSON string literal: it is data, never code.
std::string delivery_script(std::string_view text);

// "scheme://host[:port]" of a URL, which the bridge compares with the page
// host's origin ("" when it has none).
std::string url_origin(std::string_view url);

// The host part of a URL ("" when it has none).
std::string url_host(std::string_view url);

// Runs the application's final-exit callback, if any, at the end of a
// backend's run(); nothing it throws escapes the event loop's exit.
void call_final_exit(const std::function<void()>& final_exit);

}  // namespace vontrel::host
