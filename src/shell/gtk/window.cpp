#include "src/shell/gtk/window.h"

#include <filesystem>

#include "src/setup/texts.h"
#include "src/shell/gtk/gtk_plumbing.h"

namespace vontrel::shell {

GtkWindowShell::GtkWindowShell(std::function<void(const std::string&)> run_script)
    : queue_(std::move(run_script)), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkWindowShell::~GtkWindowShell() { g_main_loop_unref(loop_); }

setup::Outcome GtkWindowShell::move_to_physical(int x, int y) {
  if (!window_) return std::unexpected(setup::kNoWindowText);
  // gtk_window_move takes logical pixels; the scale is the monitor's, as the
  // window is not on screen yet.
  int scale = gtk_widget_get_scale_factor(window_);
  if (scale < 1) scale = 1;
  gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
  return {};
}

void GtkWindowShell::show() {
  if (!window_) return;
  // Presenting asks the window manager to activate the window, which a window
  // that must take no focus may not ask for.
  if (takes_focus())
    gtk_window_present(GTK_WINDOW(window_));
  else
    gtk_widget_show(window_);
}

void GtkWindowShell::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkWindowShell::request_close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void GtkWindowShell::start_dragging() {
  if (!window_) return;
  // The page asks after its mousedown has travelled through the bridge, when
  // the pointer may already have moved on: the drag starts from the press
  // itself, so the window keeps the point that was grabbed under the pointer.
  if (!last_press_) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    last_press_ = Press{x, y, gtk_get_current_event_time()};
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, last_press_->x, last_press_->y, last_press_->time);
}

FolderChoice GtkWindowShell::pick_folder(const std::string& title) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, setup::kCancelButton,
                                                  GTK_RESPONSE_CANCEL, setup::kSelectButton, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
  FolderChoice choice;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (name)
      choice = {FolderChoice::chosen, std::filesystem::path(name.get())};
    else
      choice.kind = FolderChoice::not_local;
  }
  gtk_widget_destroy(dialog);
  return choice;
}

void GtkWindowShell::create_frame(GtkWidget* content) {
  const WindowSettings& s = settings();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  content_ = content;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_decorated(window, s.decorations);
  // GTK has no switch of its own for maximising: a window that cannot be
  // resized offers no maximise, which is what `maximizable` false asks for.
  gtk_window_set_resizable(window, s.resizable);
  if (s.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!s.focusable) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
  }
  paint_background(s.background_rgba);
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);
  if (s.focused) gtk_widget_grab_focus(content);

  g_signal_connect(content, "button-press-event", G_CALLBACK(&GtkWindowShell::on_button_press), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowShell::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowShell::on_destroy), this);
}

void GtkWindowShell::close_window() {
  if (!window_) return;
  close_content();
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  content_ = nullptr;
  // With no loop left to send them, the X requests would wait in the buffer.
  gdk_display_flush(gdk_display_get_default());
}

void GtkWindowShell::run_loop(std::function<void()> start) {
  post(std::move(start));
  g_main_loop_run(loop_);
}

void GtkWindowShell::quit_loop() {
  g_main_loop_quit(loop_);
  // A quit that lands before g_main_loop_run has started is forgotten by
  // GLib; this one waits in the queue for the loop instead.
  post([this] { g_main_loop_quit(loop_); });
}

void GtkWindowShell::paint_background(std::uint32_t rgba) {
  // gdk_rgba_to_string writes numbers the C way; printf would follow the
  // user's locale, and an Italian decimal comma is not CSS.
  GdkRGBA colour = to_gdk(rgba);
  GText text(gdk_rgba_to_string(&colour));
  std::string css = std::string("window { background-color: ") + text.get() + "; }";
  GRef<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

gboolean GtkWindowShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_) {
  if (event->button == 1)
    static_cast<GtkWindowShell*>(self_)->last_press_ =
        Press{static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
  return FALSE;  // the page still gets the press
}

gboolean GtkWindowShell::on_delete(GtkWidget*, GdkEvent*, gpointer self_) {
  auto* self = static_cast<GtkWindowShell*>(self_);
  const bool allowed = self->close_requested();
  return allowed ? FALSE : TRUE;  // TRUE keeps the window
}

void GtkWindowShell::on_destroy(GtkWidget*, gpointer self_) {
  auto* self = static_cast<GtkWindowShell*>(self_);
  self->window_ = nullptr;
  self->content_ = nullptr;
  self->content_destroyed();
  self->exit(0);
}

}  // namespace vontrel::shell
