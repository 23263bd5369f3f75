/*
 * Builds the web context, the main window with its view, and the click-through overlay window.
 * create_web_context comes first: its ephemeral data manager keeps no site data on disk, and the
 * context serves the embedded files and, under automation, hooks sessions. create_main_frame and
 * then add_main_view build the main window; add_main_view stores its view on the web context under
 * kMainViewKey, which is how a session receives it. create_pill_window needs that main view,
 * because its own view is related to it and uses the same content manager. keep_pages_local guards
 * every view, refusing navigation outside the scheme.
 */
#include "platform/linux/gtk/web_windows.h"

#include <cmath>
#include <memory>

#include "platform/linux/gtk/pill_presence.h"
#include "platform/linux/gtk/script_dialogs.h"
#include "platform/linux/gtk/ui_scheme.h"

namespace orvale {

namespace {

// Overlay size and its gap above the monitor's bottom edge, in logical pixels.
constexpr int kPillWidth = 150, kPillHeight = 44, kPillMargin = 70;
constexpr const char* kMainViewKey = "orvale-main-view";

// Returns a new settings object owned by the caller; each caller unrefs it once the view has been
// built with it.
WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

// Pages stay on the program's own files: other addresses and new windows are refused.
gboolean keep_pages_local(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Decisions on received responses are left to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = std::string(kUiScheme) + "://";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri ||
      (std::string_view(uri).substr(0, prefix.size()) != prefix && std::string_view(uri) != "about:blank")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE lets WebKit's default decision load the address.
  return FALSE;
}

// Under automation the page keeps what a developer console would show as errors, so a WebDriver
// test can fail on them (WebDriver has no console log for this browser).
constexpr const char* kConsoleRecorder = R"JS((function () {
  var errors = [];
  Object.defineProperty(window, '__orvaleConsoleErrors', { value: errors });
  var original = console.error;
  console.error = function () {
    errors.push(Array.prototype.map.call(arguments, String).join(' '));
    return original.apply(console, arguments);
  };
  window.addEventListener('error', function (e) { errors.push('error: ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { errors.push('unhandled rejection: ' + String(e.reason)); });
  document.addEventListener('securitypolicyviolation', function (e) {
    errors.push('policy: ' + e.violatedDirective + ' ' + e.blockedURI);
  });
})();)JS";

// Answers each of the session's create-web-view requests with the view stored by add_main_view;
// before that call nothing is stored and the lookup gives null.
WebKitWebView* hand_main_view(WebKitAutomationSession*, gpointer context) {
  return WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(context), kMainViewKey));
}

// `data` is the AppContext given in create_web_context; the session is named after the product,
// and its view requests go to hand_main_view.
void on_automation_started(WebKitWebContext* web_context, WebKitAutomationSession* session, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, context->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_main_view), web_context);
}

}  // namespace

WebKitWebContext* create_web_context(const AppContext& context, bool automation) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* web_context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  // The context keeps the data manager, so this function's reference is dropped at once.
  g_object_unref(data);
  // The document-viewer model caches the least; the pages come from memory anyway.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_ui_scheme(web_context, context.content_security_policy);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // The signal keeps a pointer to `context`, so the AppContext must outlive the web context; the
    // handler only reads it.
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<AppContext*>(&context));
  }
  return web_context;
}

GdkPixbuf* icon_pixbuf(const AppContext& context) {
  // Wraps icon_rgba without copying as a 32×32 RGBA image with a stride of 32*4 = 128 bytes, so
  // icon_rgba must hold 4096 bytes and outlive the pixbuf.
  auto* pixels = g_bytes_new_static(context.icon_rgba.data(), context.icon_rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(pixels);
  return pixbuf;
}

GtkWidget* create_main_frame(const AppContext& context, GdkPixbuf* icon, std::function<bool()> on_close,
                             bool show_now) {
  const auto& config = context.main_window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum size is hinted; the null geometry widget makes the hints apply to the window
  // itself.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());

  // The callback lives on the heap as long as the connection does; the destroy notify deletes it
  // when the handler goes with the window.
  auto* handler = new std::function<bool()>(std::move(on_close));
  g_signal_connect_data(
      window, "delete-event",
      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        // TRUE stops the close, so the window stays; FALSE lets GTK destroy it.
        return (*static_cast<std::function<bool()>*>(data))() ? TRUE : FALSE;
      }),
      handler, [](gpointer data, GClosure*) { delete static_cast<std::function<bool()>*>(data); },
      GConnectFlags(0));

  if (show_now) {
    gtk_widget_show(window);
    // Sent now rather than when the event loop starts: the window manager maps the window while
    // WebKit and the setup work.
    gdk_display_flush(gtk_widget_get_display(window));
  }
  return window;
}

WebKitWebView* add_main_view(GtkWidget* window, const AppContext& context, WebKitWebContext* web_context,
                             PageBridge& bridge, bool show) {
  WebKitSettings* settings = page_settings();
  // The view's automation flag follows the context, so only a context built with automation marks
  // its view as driven.
  const gboolean automation = webkit_web_context_is_automation_allowed(web_context);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                            "user-content-manager", bridge.content_manager(),
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  if (automation) {
    // Injected at document start in the top frame, so console.error is wrapped before page scripts
    // run. The shared content manager also gives it to the overlay's view.
    WebKitUserScript* recorder = webkit_user_script_new(kConsoleRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(bridge.content_manager(), recorder);
    webkit_user_script_unref(recorder);
  }
  // Stored without a reference; it is only read back by hand_main_view.
  g_object_set_data(G_OBJECT(web_context), kMainViewKey, view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_pages_local), nullptr);
  handle_script_dialogs(view, GTK_WINDOW(window), context.product_name);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  webkit_web_view_load_uri(view, ui_address(context.main_window.page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  if (show) gtk_widget_show(window);
  return view;
}

GdkPoint pill_position(const GdkRectangle& frame) {
  GdkPoint point;
  // For a 1920×1080 frame at (0,0), x = floor((1920-150)*0.5) = 885 and y = 1080-44-70 = 966. A
  // width of 1921 gives 885.5, floored to 885. A monitor at x 1920 adds its origin, giving 2805.
  point.x = static_cast<int>(std::floor((frame.width - kPillWidth) * 0.5 + frame.x));
  point.y = frame.y + frame.height - kPillHeight - kPillMargin;
  return point;
}

WebKitWebView* create_pill_window(const AppContext& context, WebKitWebView* related, GdkPixbuf* icon) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A null window is the only failure reported here; the caller then has no overlay.
  if (!window) return nullptr;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, context.product_name.c_str());
  gtk_window_set_role(w, "pill");
  gtk_window_set_icon(w, icon);
  gtk_window_set_default_size(w, kPillWidth, kPillHeight);
  gtk_widget_set_size_request(window, kPillWidth, kPillHeight);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  // Never focused, kept off the taskbar and pager, and hinted as a notification, so it behaves as
  // an overlay rather than an ordinary window.
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_widget_set_app_paintable(window, TRUE);
  // The RGBA visual, when the screen has one, lets the transparent page background show the
  // desktop through.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, rgba);

  WebKitSettings* settings = page_settings();
  // related-view places this view in the main view's web process and context, so no web-context
  // property is given.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                            "user-content-manager", webkit_web_view_get_user_content_manager(related),
                                            nullptr));
  g_object_unref(settings);
  GdkRGBA clear{0, 0, 0, 0};
  // A fully transparent background, so only what the page draws is visible.
  webkit_web_view_set_background_color(view, &clear);
  gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_pages_local), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, ui_address("/pill.html").c_str());

  GdkDisplay* display = gtk_widget_get_display(window);
  // Without a primary monitor the window stays where the window manager puts it.
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)) {
    GdkRectangle frame;
    gdk_monitor_get_geometry(monitor, &frame);
    const GdkPoint at = pill_position(frame);
    gtk_window_move(w, at.x, at.y);
  }
  // Click-through: an empty input shape lets every click reach the window below.
  gtk_widget_realize(window);
  // The empty region is applied and then destroyed right away.
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, nothing);
  cairo_region_destroy(nothing);
  gtk_widget_show(GTK_WIDGET(view));
  // Only the view is shown here; follow_compositing takes over showing the window itself.
  follow_compositing(window, {kPillWidth, kPillHeight});
  return view;
}

// The view's toplevel is the overlay window it was added to.
GtkWidget* pill_window(WebKitWebView* pill) { return gtk_widget_get_toplevel(GTK_WIDGET(pill)); }

void present_window(GtkWidget* window) {
  // Show first so a hidden window is mapped, then undo a minimise, then raise and focus it.
  gtk_widget_show(window);
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace orvale
