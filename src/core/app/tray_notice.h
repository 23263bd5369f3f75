#pragma once
// The one-time notification shown when closing the main window leaves the program in the tray.

#include <string>
#include <string_view>

namespace orvale {

struct TrayNotice {
  std::string title;
  std::string body;
};

// The notice in the language `ui_language` names, compared exactly with the codes bg, ru, fr, de,
// es, it, tr and el; English for anything else (the empty value included).
TrayNotice close_to_tray_notice(std::string_view ui_language);

}  // namespace orvale
