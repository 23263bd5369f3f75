#pragma once
// The user settings record. Field order is the key order of settings.json and the position
// order of its array form.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvale {

struct Settings {
  std::string shortcut;
  std::string transform_shortcut;
  bool hold_to_talk = true;
  std::vector<std::string> languages;
  bool save_history = true;
  bool meeting_system_audio = true;
  std::string ui_language;
  bool polish = true;
  std::string theme;
  std::map<std::string, std::string> styles;  // ordered by key, byte order
  std::string cleanup;
  std::string translate_to;
  std::string mic;
  bool sounds = true;
  bool launch_at_login = true;
  bool close_to_tray = true;
  bool tray_hint_shown = false;
  bool onboarded = false;
  std::string paste_last_shortcut;
  std::string terms_accepted;
  bool mute_while_dictating = true;
  bool keep_audio = true;
  std::uint32_t settings_rev = 2;

  bool operator==(const Settings&) const = default;
};

// The record of the defaults; the only source of values missing from a stored or received record.
Settings settings_default();

}  // namespace orvale
