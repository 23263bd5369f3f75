#include "platform/linux/session/url_opener.h"

#include <gio/gio.h>

namespace orvale {

Status GioUrlOpener::open_url(const std::string& url) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : private_variables_) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (opened) return {};
  // GIO's reason alone ("Operation not supported") tells the user neither what failed nor what to
  // do: name the address, so it can be opened by hand.
  std::string text = "No web browser could be opened for " + url;
  if (error && error->message && *error->message) text += std::string(": ") + error->message;
  g_clear_error(&error);
  return fail(text);
}

}  // namespace orvale
