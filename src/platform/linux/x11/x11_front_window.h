#pragma once
// FrontWindow on X11: the window manager's active window (EWMH), described by WM_CLASS,
// _NET_WM_NAME, _NET_WM_PID and its size.

#include <memory>
#include <mutex>
#include <string>

#include "core/platform/front_window.h"

namespace orvale {

class X11FrontWindow final : public FrontWindow {
 public:
  // Connects to `display_name` ("" = $DISPLAY); without a display there is never a front window.
  explicit X11FrontWindow(const std::string& display_name = "");
  ~X11FrontWindow() override;
  X11FrontWindow(const X11FrontWindow&) = delete;
  X11FrontWindow& operator=(const X11FrontWindow&) = delete;

  // The active window when it is at least 50 x 50 pixels or its size cannot be read; when it is
  // smaller, the top-most such window of the same process. None without an active window or
  // when no window qualifies.
  std::optional<FrontWindowInfo> front_window() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
