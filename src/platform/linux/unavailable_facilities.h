#pragma once
// Stand-ins for facilities this build does not have yet: each reports that it is not available.

#include "core/platform/clipboard.h"
#include "core/platform/front_window.h"
#include "core/platform/global_shortcuts.h"
#include "core/platform/launch_at_login.h"
#include "core/platform/synthetic_keys.h"

namespace orvale {

class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  Result<HotKeyId> parse(std::string_view) override { return fail("Global shortcuts are not available."); }
  Status register_shortcut(std::string_view) override { return fail("Global shortcuts are not available."); }
  Status unregister(HotKeyId) override { return {}; }
  Status unregister_all() override { return {}; }
  void set_handler(ShortcutHandler) override {}
};

class UnavailableClipboard final : public Clipboard {
 public:
  Result<std::optional<std::string>> read_text() override { return fail("The clipboard is not available."); }
  Status write_text(const std::string&) override { return fail("The clipboard is not available."); }
};

class UnavailableKeys final : public SyntheticKeys {
 public:
  bool trusted() override { return false; }
  Status send_paste() override { return fail("Keystrokes are not available."); }
  Status send_copy() override { return fail("Keystrokes are not available."); }
};

class UnavailableFrontWindow final : public FrontWindow {
 public:
  std::optional<FrontWindowInfo> front_window() override { return std::nullopt; }
};

class UnavailableLaunchAtLogin final : public LaunchAtLogin {
 public:
  Status enable() override { return fail("Launch at login is not available."); }
  Status disable() override { return {}; }
  bool is_enabled() override { return false; }
};

}  // namespace orvale
