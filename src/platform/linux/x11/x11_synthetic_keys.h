#pragma once
// SyntheticKeys on X11: XTest keystrokes. The key codes come from the keyboard map in effect, so
// Control+V reaches the V key under any layout; terminal windows get Control+Shift+V and
// Control+Shift+C; keys the user still holds (of the shortcut that led here) are waited for and,
// if still held, released first.

#include <chrono>
#include <memory>
#include <string>

#include "core/platform/synthetic_keys.h"

namespace orvale {

class X11SyntheticKeys final : public SyntheticKeys {
 public:
  // Connects to `display_name` ("" = $DISPLAY). `key_wait` bounds the wait for held keys to be
  // released before they are released on the user's behalf.
  explicit X11SyntheticKeys(const std::string& display_name = "",
                            std::chrono::milliseconds key_wait = std::chrono::milliseconds(600));
  ~X11SyntheticKeys() override;
  X11SyntheticKeys(const X11SyntheticKeys&) = delete;
  X11SyntheticKeys& operator=(const X11SyntheticKeys&) = delete;

  // False without a display or without the XTest extension.
  bool trusted() override;
  Status send_paste() override;
  Status send_copy() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
