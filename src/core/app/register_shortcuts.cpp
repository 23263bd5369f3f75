/*
 * Re-registers the global shortcuts from the settings. All are cleared and the main one must
 * succeed, then the others are added unless blank.
 */
#include "core/app/register_shortcuts.h"

#include "core/util/unicode_text.h"

namespace orvale {

Status register_shortcuts(GlobalShortcuts& shortcuts, const Settings& settings) {
  if (auto cleared = shortcuts.unregister_all(); !cleared) return cleared;
  if (auto first = shortcuts.register_shortcut(settings.shortcut); !first)
    return fail(kShortcutRefused + first.message());
  for (const std::string* text : {&settings.transform_shortcut, &settings.paste_last_shortcut}) {
    // A copy of the main shortcut is skipped so one key is not registered twice.
    if (trim_white_space(*text).empty() || *text == settings.shortcut) continue;
    if (auto next = shortcuts.register_shortcut(*text); !next) return fail(kShortcutRefused + next.message());
  }
  return {};
}

}  // namespace orvale
