/*
 * Builds the default record field by field; deserialize_settings starts from it, so any key a
 * stored or received record leaves out keeps the value set here.
 */
#include "core/settings/settings.h"

namespace orvale {

Settings settings_default() {
  Settings s;
  s.shortcut = "CapsLock";
  s.transform_shortcut = "CommandOrControl+Alt+Space";
  s.hold_to_talk = true;
  s.languages = {"bg", "en"};
  s.save_history = true;
  s.meeting_system_audio = true;
  s.ui_language = "";
  s.polish = true;
  s.theme = "light";
  s.styles = {{"ai", "casual"},        {"documents", "formal"}, {"email", "formal"},
              {"other", "casual"},     {"personal", "very-casual"}, {"work", "casual"}};
  s.cleanup = "medium";
  s.translate_to = "";
  s.mic = "";
  s.sounds = true;
  s.launch_at_login = true;
  s.close_to_tray = true;
  s.tray_hint_shown = false;
  s.onboarded = false;
  s.paste_last_shortcut = "CommandOrControl+Alt+V";
  s.terms_accepted = "";
  s.mute_while_dictating = true;
  s.keep_audio = true;
  // Equal to the store's current revision, so a file without this key reads as current and is not
  // migrated.
  s.settings_rev = 2;
  return s;
}

}  // namespace orvale
