// A plain Win32 top-level window without caption or border, its message loop,
// and the queue that brings work from any thread to the thread running that
// loop: the part of a Windows shell that knows nothing of the webview. The
// backend deriving from it puts its content in the window and hears through
// the content hooks what happens to the window.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "src/os/win32/win32.h"
#include "src/shell/shell_base.h"

namespace vontrel::shell {

class FramelessWindowShell : public ShellBase {
 public:
  // The deriving shell closes the window first, while its content can still
  // hear of it.
  ~FramelessWindowShell() override;

  setup::Outcome move_to_physical(int x, int y) override;
  void minimize() override;
  void request_close() override;
  void start_dragging() override;

 protected:
  FramelessWindowShell() = default;

  // The window classes and the message-only window the queue wakes.
  setup::Outcome init();
  // The window, hidden, sized and placed as settings() ask.
  setup::Outcome create_frame();
  HWND frame() const { return window_.get(); }
  // Shown and brought to the front when `activate`, else shown without
  // taking the focus.
  void show_frame(bool activate);
  // Runs the message loop until `done` is true: the runtime answers
  // asynchronously, on this thread. False when the loop was asked to end.
  bool pump_until(const bool& done);

  bool has_window() const override { return static_cast<bool>(window_); }
  // The content goes first, then the window.
  void close_window() override;
  void run_loop(std::function<void()> start) override;
  void quit_loop() override;
  void queue_task(std::function<void()> task) override;
  void drop_queued_tasks() override;

  // What the content hears, on the event-loop thread.
  virtual void content_resized(bool minimized) = 0;
  virtual void content_moved() = 0;
  virtual void content_focused() = 0;
  // The window is about to go, or going: let go of what lives in it.
  virtual void close_content() = 0;

 private:
  // Used by the window procedures only, and inline there.
  inline void end_loop();
  inline void run_queued_tasks();
  inline LRESULT on_window_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  inline LRESULT on_private_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  template <LRESULT (FramelessWindowShell::*Handle)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT dispatch_to_shell(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  static void destroy_icon(HICON icon) { ::DestroyIcon(icon); }
  static void delete_brush(HBRUSH brush) { ::DeleteObject(brush); }
  static void destroy_window(HWND window) { ::DestroyWindow(window); }
  using UniqueIcon = os::win32::Unique<HICON, 0, destroy_icon>;
  using UniqueBrush = os::win32::Unique<HBRUSH, 0, delete_brush>;
  using UniqueWindow = os::win32::Unique<HWND, 0, destroy_window>;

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
