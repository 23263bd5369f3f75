#pragma once
// The application a dictation is meant for: its name and its category, read when the
// recording starts.

#include <string>

#include "core/platform/front_window.h"

namespace orvale {

inline constexpr int kFrontWindowMinSize = 50;

struct FrontApp {
  std::string app;                  // "" when no usable window is in front
  std::string category = "other";  // app_category of the name and title joined by one blank
  bool operator==(const FrontApp&) const = default;
};

// The active window's application when the window is at least 50 x 50 (a window whose size
// cannot be read passes); otherwise, or with no window at all, app "" and category "other".
FrontApp read_front_app(FrontWindow& front);

}  // namespace orvale
