/*
 * Saves the settings sent by a page, applying side effects before the write: shortcuts are
 * registered again only when one of the three changed, and the login entry is switched only when
 * launch_at_login changed. A failed registration or a failed write puts these back to what the
 * stored settings say.
 */
#include "core/commands/settings_commands.h"

#include "core/app/register_shortcuts.h"
#include "core/settings/settings_store.h"

namespace orvale {

namespace {

bool shortcuts_differ(const Settings& a, const Settings& b) {
  return a.shortcut != b.shortcut || a.transform_shortcut != b.transform_shortcut ||
         a.paste_last_shortcut != b.paste_last_shortcut;
}

// The result of enable or disable is ignored, so a failed switch does not stop the save.
void set_login_entry(LaunchAtLogin& login, bool enabled) {
  (void)(enabled ? login.enable() : login.disable());
}

}  // namespace

CommandAnswer save_settings_command(App& app, const CommandArgs& args) {
  auto received = args.settings("settings");
  if (!received) return received.error();
  Settings settings = std::move(*received);
  const Settings old = clone_settings(app.state);
  // The page's copy may predate the core showing the one-time hint.
  if (old.tray_hint_shown) settings.tray_hint_shown = true;

  GlobalShortcuts& shortcuts = app.platform.shortcuts;
  const bool reregister = shortcuts_differ(settings, old);
  if (reregister) {
    // When the new keys cannot be registered, the old ones are registered again before returning,
    // and settings.json and the login entry stay untouched.
    if (auto registered = register_shortcuts(shortcuts, settings); !registered) {
      (void)register_shortcuts(shortcuts, old);
      return registered.error();
    }
  }

  LaunchAtLogin& login = app.platform.launch_at_login;
  const bool toggle_login = settings.launch_at_login != old.launch_at_login;
  // The entry's real state is read before switching it, so a failed write restores that state
  // rather than the stored flag.
  const bool login_was_enabled = toggle_login && login.is_enabled();
  if (toggle_login) set_login_entry(login, settings.launch_at_login);

  if (auto written = write_settings(app.state, settings); !written) {
    // Nothing was stored: put the keys and the login entry back as the stored settings say.
    if (reregister) (void)register_shortcuts(shortcuts, old);
    if (toggle_login) set_login_entry(login, login_was_enabled);
    return written.error();
  }
  return answer_null();
}

}  // namespace orvale
