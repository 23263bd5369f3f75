#include "platform/linux/gtk/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>

namespace orvale {

namespace {
constexpr const char* kTrayHost = "org.kde.StatusNotifierWatcher";
constexpr unsigned kRegisterWait = 10;  // seconds: a slow host is not asked twice
constexpr int kMaxAttempts = 3;
}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::build(const TrayConfig& config,
                                                  std::function<void(const std::string&)> on_item) {
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->on_item_ = std::move(on_item);
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return fail("The tray menu could not be created.");
  GtkWidget* activate = nullptr;
  for (const auto& item : config.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    if (!entry) {
      g_object_ref_sink(menu);
      g_object_unref(menu);
      return fail("The tray menu item " + item.id + " could not be created.");
    }
    g_object_set_data_full(G_OBJECT(entry), "orvale-item", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                       auto* self = static_cast<TrayIcon*>(data);
                       self->on_item_(static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "orvale-item")));
                     }),
                     tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    if (item.id == config.activate_item) activate = entry;
  }
  gtk_widget_show_all(menu);

  tray->config_ = config;
  tray->menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  tray->activate_ = activate;
  if (!tray->create_indicator()) return fail("The tray icon could not be created.");
  // The check runs only while a host is there that has not taken the icon.
  tray->host_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kTrayHost, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<TrayIcon*>(data);
        self->host_present_ = true;
        self->start_check();
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<TrayIcon*>(data);
        self->host_present_ = false;
        self->stop_check();
      },
      tray.get(), nullptr);
  return tray;
}

void TrayIcon::start_check() {
  if (retry_timer_ || registered_ || !host_present_ || attempts_ >= kMaxAttempts) return;
  retry_timer_ = g_timeout_add_seconds(kRegisterWait, +[](gpointer self) -> gboolean {
    return static_cast<TrayIcon*>(self)->check_registered() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, this);
}

void TrayIcon::stop_check() {
  if (!retry_timer_) return;
  g_source_remove(retry_timer_);
  retry_timer_ = 0;
}

bool TrayIcon::create_indicator() {
  registered_ = false;
  // A stuck indicator keeps its object on the bus (the library holds it): a new one needs an id,
  // and so a path, of its own.
  const std::string id = attempts_ == 0 ? config_.id : config_.id + "-" + std::to_string(attempts_);
  indicator_ = app_indicator_new_with_path(id.c_str(), config_.icon_name.c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS, config_.icon_dir.c_str());
  if (!indicator_) return false;
  g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     auto* self = static_cast<TrayIcon*>(data);
                     self->registered_ = connected;
                     if (connected)
                       self->stop_check();
                     else
                       self->start_check();
                   }),
                   this);
  app_indicator_set_title(indicator_, config_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  if (activate_) app_indicator_set_secondary_activate_target(indicator_, activate_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

// The indicator library asks for the session bus and watches the tray host's name at the same
// time; when the name's answer comes first (now and then at a busy start) it has no bus to build
// its proxy on and never registers, leaving no icon. A host that is there but has not taken the
// icon after a while gets a new indicator, a few times at most.
bool TrayIcon::check_registered() {
  if (!registered_ && host_present_ && attempts_ < kMaxAttempts) {
    ++attempts_;
    if (indicator_) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    drop_indicator();
    (void)create_indicator();
  }
  if (registered_ || !host_present_ || attempts_ >= kMaxAttempts) {
    retry_timer_ = 0;
    return false;
  }
  return true;
}

void TrayIcon::drop_indicator() {
  if (!indicator_) return;
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_unref(indicator_);
  indicator_ = nullptr;
}

TrayIcon::~TrayIcon() {
  if (retry_timer_) g_source_remove(retry_timer_);
  if (host_watch_) g_bus_unwatch_name(host_watch_);
  drop_indicator();
  if (menu_) g_object_unref(menu_);
}

}  // namespace orvale
