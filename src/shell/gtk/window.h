// The GTK top-level window, the main loop and the queue that brings work from
// any thread to the thread running that loop: the part of the Linux shell that
// knows nothing of the web view. The backend deriving from it puts its content
// in the window and hears through the content hooks when the window goes.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "src/shell/gtk/main_queue.h"
#include "src/shell/shell_base.h"

namespace vontrel::shell {

class GtkWindowShell : public ShellBase {
 public:
  // The deriving shell closes the window first, while its content can still
  // hear of it.
  ~GtkWindowShell() override;

  setup::Outcome move_to_physical(int x, int y) override;
  void show() override;
  void minimize() override;
  void request_close() override;
  void start_dragging() override;
  FolderChoice pick_folder(const std::string& title) override;

 protected:
  // `run_script` evaluates, on the event-loop thread, the scripts posted for
  // the page.
  explicit GtkWindowShell(std::function<void(const std::string&)> run_script);

  // The window around `content`, as settings() ask, not shown yet. A drag
  // starts from the last press of the primary button on `content`.
  void create_frame(GtkWidget* content);
  // Joined with the scripts beside it in the queue, in order with the tasks.
  void post_script(std::string script) { queue_.post_script(std::move(script)); }

  bool has_window() const override { return window_ != nullptr; }
  // The content goes first, then the window.
  void close_window() override;
  void run_loop(std::function<void()> start) override;
  void quit_loop() override;
  void queue_task(std::function<void()> task) override { post(std::move(task)); }
  void drop_queued_tasks() override { queue_.clear(); }

  // We are about to destroy the window: the content stops hearing of it and
  // lets go of what lives in it.
  virtual void close_content() = 0;
  // The window is being destroyed, its close allowed: what lived in it is gone.
  virtual void content_destroyed() = 0;

 private:
  // Tasks still queued when the shell is gone (the main context may be run
  // again afterwards, by a message box) go with its queue, never run.
  void post(std::function<void()> task) { queue_.post(std::move(task)); }
  void paint_background(std::uint32_t rgba);

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_);
  static void on_destroy(GtkWidget*, gpointer self_);

  MainQueue queue_;
  GMainLoop* loop_;
  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  struct Press {
    int x, y;  // root window coordinates, logical pixels
    guint32 time;
  };
  std::optional<Press> last_press_;
};

}  // namespace vontrel::shell
