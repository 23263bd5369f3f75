#pragma once
// The program's two windows: `main` (the main page, made from the configuration) and the overlay
// `pill` (its page in a small transparent, undecorated, click-through window that never takes
// the focus). Both views share one web process; hardware acceleration is off, which these static
// pages do not need and which costs memory.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/linux/gtk/app_context.h"
#include "platform/linux/gtk/page_bridge.h"

namespace orvale {

// The web context of both views, serving the embedded files. With `automation` true a WebDriver
// session may drive the main window's view; otherwise automation stays off.
WebKitWebContext* create_web_context(const AppContext& context, bool automation);

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds the main window, still without its page. `on_close` runs on a close request and returns
// true to keep the window (the request is then refused). With `show_now` the window is shown and
// the request sent to the display at once, so it appears while the page view is built.
GtkWidget* create_main_frame(const AppContext& context, GdkPixbuf* icon, std::function<bool()> on_close,
                             bool show_now);

// Fills the main window with the main page's view and loads the page; with `show` it also shows
// the window (a hidden start never maps it). With automation on, the view is the one a WebDriver
// session gets.
WebKitWebView* add_main_view(GtkWidget* window, const AppContext& context, WebKitWebContext* web_context,
                             PageBridge& bridge, bool show);

// The overlay's top-left corner on a monitor whose frame, in logical pixels, is `frame`:
// centred horizontally, its bottom edge 70 above the frame's bottom edge.
GdkPoint pill_position(const GdkRectangle& frame);

// Builds, places on the primary monitor, makes click-through and shows the overlay; its view
// shares the main view's web process. Without a compositor it is shown only while it has a
// state to show (pill_presence.h). Null when it cannot be built.
WebKitWebView* create_pill_window(const AppContext& context, WebKitWebView* related, GdkPixbuf* icon);

// The overlay's window, given its view.
GtkWidget* pill_window(WebKitWebView* pill);

// Shows `window`, unminimised and focused.
void present_window(GtkWidget* window);

// The default window icon as a pixbuf.
GdkPixbuf* icon_pixbuf(const AppContext& context);

}  // namespace orvale
