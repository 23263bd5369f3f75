#include "platform/linux/gtk/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>

namespace orvale {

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

  tray->indicator_ = app_indicator_new_with_path(config.id.c_str(), config.icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, config.icon_dir.c_str());
  if (!tray->indicator_) {
    g_object_ref_sink(menu);
    g_object_unref(menu);
    return fail("The tray icon could not be created.");
  }
  app_indicator_set_title(tray->indicator_, config.tooltip.c_str());
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
  if (activate) app_indicator_set_secondary_activate_target(tray->indicator_, activate);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIcon::~TrayIcon() {
  if (indicator_) g_object_unref(indicator_);
}

}  // namespace orvale
