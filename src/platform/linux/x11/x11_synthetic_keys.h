#pragma once
// SyntheticKeys on X11: XTest keystrokes. The key codes come from the keyboard map in effect, so
// Control+V reaches the V key under any layout; terminal windows get Control+Shift+V and
// Control+Shift+C, xterm and rxvt Shift+Insert. Of the keys the user holds (the shortcut that led
// here), modifiers the keystroke does not use are let go for it and pressed again after it; of
// the others only the keystroke's own key is released, and only when held past a wait. The keystroke reaches the window in front while the user
// holds a shortcut because X11Shortcuts ends the keyboard grab that a shortcut's press starts.

#include <chrono>
#include <memory>
#include <string>

#include "core/platform/synthetic_keys.h"

namespace orvale {

class X11SyntheticKeys final : public SyntheticKeys {
 public:
  // Connects to `display_name` ("" = $DISPLAY). `key_wait` bounds the wait for the user to let go
  // of the keystroke's own key (V of a held Control+Alt+V) before it is released for them.
  explicit X11SyntheticKeys(const std::string& display_name = "",
                            std::chrono::milliseconds key_wait = std::chrono::milliseconds(600));
  ~X11SyntheticKeys() override;
  X11SyntheticKeys(const X11SyntheticKeys&) = delete;
  X11SyntheticKeys& operator=(const X11SyntheticKeys&) = delete;

  // False without a display or without the XTest extension.
  bool trusted() override;
  // Primary in a window of the xterm and rxvt families.
  Selection front_selection() override;
  // The owner of PRIMARY is the active window or a window inside it (xterm owns it from its
  // text widget, a child of the top-level window).
  bool front_owns_primary() override;
  Status send_paste(Selection from) override;
  Status send_copy() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
