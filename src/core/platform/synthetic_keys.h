#pragma once
// Keystrokes sent to the application in front, as if typed: the paste and copy shortcuts.

#include "core/util/result.h"

namespace orvale {

class SyntheticKeys {
 public:
  virtual ~SyntheticKeys() = default;
  // Whether keystrokes can be sent at all (on X11: a display with the XTest extension). The
  // engine leaves the text on the clipboard instead of pasting when this is false.
  virtual bool trusted() = 0;
  // Sends the front application's paste shortcut (Control+V; Control+Shift+V in a terminal),
  // after the user's own held modifiers are released. An error when nothing could be sent.
  virtual Status send_paste() = 0;
  // Sends the front application's copy shortcut (Control+C; Control+Shift+C in a terminal).
  virtual Status send_copy() = 0;
};

}  // namespace orvale
