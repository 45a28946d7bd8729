// Message boxes on the Linux stand-in: a GTK dialog when there is a display,
// otherwise the text on standard error (and the answer is Cancel).
#include <gtk/gtk.h>

#include "src/os/os.h"

namespace vontrel::os {

namespace {
constexpr std::uint32_t kOkCancel = 0x1;
constexpr std::uint32_t kIconError = 0x10;
constexpr std::uint32_t kIconInformation = 0x40;
}  // namespace

bool message_box(const std::string& text, std::uint32_t style) {
  if (!gtk_init_check(nullptr, nullptr)) {
    write_stderr(text + "\n");
    return false;
  }
  GtkMessageType type = (style & 0xF0) == kIconError         ? GTK_MESSAGE_ERROR
                        : (style & 0xF0) == kIconInformation ? GTK_MESSAGE_INFO
                                                             : GTK_MESSAGE_OTHER;
  GtkButtonsType buttons = (style & 0xF) == kOkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Vontrel");
  gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return answer == GTK_RESPONSE_OK;
}

}  // namespace vontrel::os
