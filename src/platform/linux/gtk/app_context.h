#pragma once
// The program's embedded configuration: identity, the main window, the pages' policy, the window
// icon and the front-end files. (The updater reads its host and key from the configuration
// values, core/app/config.h.)

#include <span>
#include <string>

#include "platform/linux/gtk/embedded_ui.h"

namespace orvale {

struct WindowConfig {
  std::string label;
  std::string page;  // path of its page among the embedded files
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the desktop entry's and the data folder's name
  WindowConfig main_window;
  // The Content-Security-Policy header of every page.
  std::string content_security_policy;
  std::span<const unsigned char, 4096> icon_rgba;  // 32 x 32
  std::span<const EmbeddedFile> files;
};

// The policy for pages whose only inline script hashes to `inline_script_hash` (Base64 SHA-256).
std::string page_policy(std::string_view inline_script_hash);

// The configuration. Cannot fail.
AppContext build_context();

}  // namespace orvale
