#pragma once
// Desktop notifications through libnotify (the freedesktop notification service).

#include <mutex>
#include <string>

#include "core/platform/notifier.h"

namespace orvale {

class DesktopNotifier final : public Notifier {
 public:
  // `app_name` is what the notification service shows as the sender.
  explicit DesktopNotifier(std::string app_name, std::string icon_path = {});
  ~DesktopNotifier() override;
  // From any thread. Fails with the service's error text (no service on the bus, refused).
  Status notify(const std::string& title, const std::string& body) override;

 private:
  std::mutex mutex_;
  std::string icon_path_;
  bool ready_ = false;
};

}  // namespace orvale
