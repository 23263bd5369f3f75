/*
 * Builds the program's fixed configuration: identity, a 980 by 680 main window that cannot shrink
 * below 760 by 520, a page policy built around the one hashed inline script, the default icon and
 * the embedded front-end files.
 */
#include "platform/linux/gtk/app_context.h"

#include "core/app/data_dir.h"

namespace orvale {

// The hash goes in as a 'sha256-…' source, so only scripts from the program's own origin and that
// one inline script may run.
std::string page_policy(std::string_view inline_script_hash) {
  // media-src lets kept recordings play from data: URLs.
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "media-src 'self' data:; script-src 'self' 'sha256-" +
         std::string(inline_script_hash) + "'";
}

AppContext build_context() {
  AppContext context{
      .product_name = "Orvale",
      .version = ORVALE_VERSION,
      .identifier = kBundleId,
      .main_window = {.label = "main", .page = "/index.html", .title = "Orvale",
                      .width = 980, .height = 680, .min_width = 760, .min_height = 520},
      .content_security_policy = page_policy(pill_script_hash()),
      .icon_rgba = default_window_icon(),
      .files = embedded_ui_files(),
  };
  return context;
}

}  // namespace orvale
