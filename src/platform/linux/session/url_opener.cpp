#include "platform/linux/session/url_opener.h"

#include <gio/gio.h>

namespace orvale {

Status GioUrlOpener::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "the address could not be opened";
  g_clear_error(&error);
  return fail(text);
}

}  // namespace orvale
