#pragma once
// The pages' alert() and confirm() as GTK message dialogs on their window, titled with the
// product name (WebKit's own box would carry the page's address).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace orvale {

void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent, const std::string& title);

}  // namespace orvale
