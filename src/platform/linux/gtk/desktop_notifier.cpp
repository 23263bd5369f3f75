/*
 * Shows desktop notifications through libnotify. The constructor initialises the library and
 * records whether that worked. Each notify call builds, shows and releases one notification under
 * a lock. The destructor uninitialises only what was initialised.
 */
#include "platform/linux/gtk/desktop_notifier.h"

#include <libnotify/notify.h>

namespace orvale {

DesktopNotifier::DesktopNotifier(std::string app_name, std::string icon_path) : icon_path_(std::move(icon_path)) {
  ready_ = notify_init(app_name.c_str());
}

DesktopNotifier::~DesktopNotifier() {
  if (ready_) notify_uninit();
}

Status DesktopNotifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  if (!ready_) return fail("Notifications are not available.");
  NotifyNotification* note =
      notify_notification_new(title.c_str(), body.c_str(), icon_path_.empty() ? nullptr : icon_path_.c_str());
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (shown) return {};
  // The service's error text is copied into a string before the GError is freed.
  std::string message = error ? error->message : "The notification could not be shown.";
  if (error) g_error_free(error);
  return fail(message);
}

}  // namespace orvale
