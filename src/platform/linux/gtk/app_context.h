#pragma once
// The program's embedded configuration: identity, the main window, the pages' policy, the
// updater's settings, the window icon and the front-end files.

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

struct UpdaterConfig {
  std::string endpoint;  // the update manifest's address
  std::string pubkey;    // minisign public key (Base64), empty when the build has none
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the desktop entry's and the data folder's name
  WindowConfig main_window;
  // The Content-Security-Policy header of every page.
  std::string content_security_policy;
  UpdaterConfig updater;
  std::span<const unsigned char, 4096> icon_rgba;  // 32 x 32
  std::span<const EmbeddedFile> files;
};

// The policy for pages whose only inline script hashes to `inline_script_hash` (Base64 SHA-256).
std::string page_policy(std::string_view inline_script_hash);

// The configuration with `update_host` (an origin, e.g. "https://kestrune.com") for the manifest.
// Cannot fail.
AppContext build_context(const std::string& update_host);

}  // namespace orvale
