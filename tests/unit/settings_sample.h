#pragma once
// A settings record in which every field differs from its default and every text from every
// other, so a field read into or written from the wrong place shows.

#include "core/settings/settings.h"

namespace orvale::testing {

inline Settings sample_settings() {
  Settings s;
  s.shortcut = "Alt+D";
  s.transform_shortcut = "Alt+T";
  s.hold_to_talk = false;
  s.languages = {"de", "fr", "ja"};
  s.save_history = false;
  s.meeting_system_audio = false;
  s.ui_language = "uk";
  s.polish = false;
  s.theme = "dark";
  s.styles = {{"email", "excited"}, {"zzz", "formal"}};
  s.cleanup = "high";
  s.translate_to = "es";
  s.mic = "USB Mic \"Pro\" \xC3\xBC";
  s.sounds = false;
  s.launch_at_login = false;
  s.close_to_tray = false;
  s.tray_hint_shown = true;
  s.onboarded = true;
  s.paste_last_shortcut = "Alt+P";
  s.terms_accepted = "2024-05";
  s.mute_while_dictating = false;
  s.keep_audio = false;
  s.settings_rev = 7;
  return s;
}

}  // namespace orvale::testing
