// A plain Win32 top-level window without caption or border, its message loop,
// and the queue that brings work from any thread to the thread running that
// loop. What the window holds (the webview) is its content's business: the
// window tells it what happened to it through WindowContent.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "src/host/shell.h"
#include "src/os/win32/win32.h"

namespace vontrel::shell {

// What the window's content hears, on the event-loop thread.
class WindowContent {
 public:
  virtual void window_resized(bool minimized) = 0;
  virtual void window_moved() = 0;
  virtual void window_focused() = 0;
  // The user or the system asks the window to close; true lets it.
  virtual bool window_may_close() = 0;
  // The window is about to go, or going: let go of what lives in it.
  virtual void window_closing() = 0;
  // The window is gone.
  virtual void window_destroyed() = 0;
  // The code the loop ends with.
  virtual int loop_exit_code() const = 0;

 protected:
  ~WindowContent() = default;
};

class FramelessWindow {
 public:
  explicit FramelessWindow(WindowContent& content) : content_(content) {}
  // The content closes the window first, while it can still hear of it.
  ~FramelessWindow();
  FramelessWindow(const FramelessWindow&) = delete;
  FramelessWindow& operator=(const FramelessWindow&) = delete;

  // The window classes and the message-only window the queue wakes.
  os::Outcome init();
  // The window, hidden, sized and placed as `settings` ask.
  os::Outcome create(const host::WindowSettings& settings);
  bool exists() const { return static_cast<bool>(window_); }
  HWND handle() const { return window_.get(); }
  // Tells the content, then destroys the window; harmless without one.
  void close();

  os::Outcome move_to_physical(int x, int y);
  // Shown and brought to the front when `activate`, else shown without
  // taking the focus.
  void show(bool activate);
  void minimize();
  void request_close();
  void start_dragging();

  // Runs `start`, then the loop until it is told to end.
  void run_loop(const std::function<void()>& start);
  // Any thread: the window closes and the loop ends.
  void quit_loop();
  // Runs the message loop until `done` is true: the runtime answers
  // asynchronously, on this thread. False when the loop was asked to end.
  bool pump_until(const bool& done);
  // Any thread: `task` runs on the event-loop thread, later.
  void queue_task(std::function<void()> task);
  void drop_queued_tasks();

 private:
  void end_loop();
  void run_queued_tasks();
  LRESULT on_window_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT on_private_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  template <LRESULT (FramelessWindow::*Handle)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT dispatch_to_window(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  static void destroy_icon(HICON icon) { ::DestroyIcon(icon); }
  static void delete_brush(HBRUSH brush) { ::DeleteObject(brush); }
  static void destroy_window(HWND window) { ::DestroyWindow(window); }
  using UniqueIcon = os::win32::Unique<HICON, 0, destroy_icon>;
  using UniqueBrush = os::win32::Unique<HBRUSH, 0, delete_brush>;
  using UniqueWindow = os::win32::Unique<HWND, 0, destroy_window>;

  WindowContent& content_;
  bool focusable_ = true;
  UniqueBrush brush_;
  UniqueIcon icon_, small_icon_;
  UniqueWindow messages_;
  UniqueWindow window_;
  bool looping_ = false;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;  // those before next_task_ are taken
  std::size_t next_task_ = 0;
};

}  // namespace vontrel::shell
