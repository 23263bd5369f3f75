/*
 * Replaces WebKit's alert and confirm boxes with modal GTK message dialogs on a given parent
 * window, carrying a given title. Other dialog kinds are left to WebKit.
 */
#include "platform/linux/gtk/script_dialogs.h"

namespace orvale {

namespace {

struct DialogTarget {
  GtkWindow* parent;
  std::string title;
};

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto* target = static_cast<const DialogTarget*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Returning FALSE leaves prompt and before-unload dialogs to WebKit's default handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(target->parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), target->title.c_str());
  // Answered when the user responds; the page waits meanwhile.
  webkit_script_dialog_ref(dialog);
  // The extra reference keeps the script dialog alive until the user responds. The handler marks a
  // confirm as confirmed only for OK and closes the dialog, so the page resumes. It then drops the
  // reference and destroys the box.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                     auto* dialog = static_cast<WebKitScriptDialog*>(data);
                     if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                       webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
                     webkit_script_dialog_close(dialog);
                     webkit_script_dialog_unref(dialog);
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }),
                   dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent, const std::string& title) {
  // Each connection owns a heap copy of the parent and title. The closure's destroy callback
  // deletes that copy when the handler is disconnected or the view is finalised.
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), new DialogTarget{parent, title},
                        [](gpointer data, GClosure*) { delete static_cast<DialogTarget*>(data); },
                        GConnectFlags(0));
}

}  // namespace orvale
