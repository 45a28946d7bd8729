// Message boxes on the Linux stand-in: a GTK dialog when there is a display,
// otherwise the text on standard error (and the answer is Cancel).
#include <gtk/gtk.h>

#include "src/os/os.h"

namespace vontrel::os {

bool message_box(const std::string& text, const std::string& caption, BoxStyle style) {
  if (!gtk_init_check(nullptr, nullptr)) {
    write_stderr(text + "\n");
    return false;
  }
  const bool question = style == BoxStyle::ok_cancel_information;
  GtkMessageType type = question ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR;
  GtkButtonsType buttons = question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return answer == GTK_RESPONSE_OK;
}

}  // namespace vontrel::os
