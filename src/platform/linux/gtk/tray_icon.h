#pragma once
// The tray icon on StatusNotifier (ayatana-appindicator) with its menu. The host opens the menu;
// the click it reports to the program (the secondary activation) opens the main window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/util/result.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace orvale {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string id;
  std::string icon_dir;   // folder holding <icon_name>.png
  std::string icon_name;
  std::string tooltip;
  std::vector<TrayItem> items;
  std::string activate_item;  // the item the host's click on the icon stands for
};

class TrayIcon {
 public:
  // Builds the menu and the icon; `on_item` gets the id of every chosen item on the main thread.
  // Fails when an item, the menu or the icon cannot be created.
  static Result<std::unique_ptr<TrayIcon>> build(const TrayConfig& config,
                                                 std::function<void(const std::string&)> on_item);
  ~TrayIcon();
  // Whether the check that the tray host took the icon is running.
  bool checking() const { return retry_timer_ != 0; }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon() = default;
  bool create_indicator();
  // The check every kRegisterWait seconds, started when a host is there that has not taken the
  // icon and attempts are left; stopped when the host takes it or goes away.
  void start_check();
  void stop_check();
  // Offers a new indicator when the host is there and has not taken the current one; false when
  // the check ends (the icon taken, no host, or the attempts used up).
  bool check_registered();
  void drop_indicator();

  TrayConfig config_;
  GtkWidget* menu_ = nullptr;      // ours, handed to each indicator
  GtkWidget* activate_ = nullptr;  // an item of `menu_`
  AppIndicator* indicator_ = nullptr;
  bool registered_ = false;        // the tray host took the current indicator
  bool host_present_ = false;      // the tray host's name has an owner
  int attempts_ = 0;
  unsigned host_watch_ = 0;
  unsigned retry_timer_ = 0;
  std::function<void(const std::string&)> on_item_;
};

}  // namespace orvale
