#pragma once
// The window the user works in: the target of a dictation's paste and of its category.

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

struct FrontWindowInfo {
  std::string app;       // the owning application's name (on X11 the WM_CLASS class)
  std::string title;     // the window's title; may be empty
  std::string wm_class;  // the WM_CLASS instance and class joined by "."; may be empty
  std::int64_t pid = 0;  // 0 when the window does not say
  // Size in pixels; none when the window's geometry cannot be read.
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool operator==(const FrontWindowInfo&) const = default;
};

class FrontWindow {
 public:
  virtual ~FrontWindow() = default;
  // The active top-level window; none when there is none or no display.
  virtual std::optional<FrontWindowInfo> front_window() = 0;
};

}  // namespace orvale
