#pragma once
// Keystrokes sent to the application in front, as if typed: the paste and copy shortcuts.

#include "core/platform/clipboard.h"
#include "core/util/result.h"

namespace orvale {

class SyntheticKeys {
 public:
  virtual ~SyntheticKeys() = default;
  // Whether keystrokes can be sent at all (on X11: a display with the XTest extension). The
  // engine leaves the text on the clipboard instead of pasting when this is false.
  virtual bool trusted() = 0;
  // The selection the front application pastes with its default keys: primary for terminals
  // that paste only that one (xterm, rxvt), whose selected text is the primary selection and
  // which are never sent a copy keystroke; the clipboard everywhere else (also without display).
  virtual Selection front_selection() = 0;
  // Whether the primary selection belongs to the window in front (its owner is that window or
  // one of its children): only then is it the text selected there, and not another window's.
  // False without a display, a front window or an owner, and where it cannot be told.
  virtual bool front_owns_primary() { return false; }
  // Sends the keystroke that pastes `from`: Shift+Insert for the primary selection; Control+V
  // (Control+Shift+V in a terminal) for the clipboard. Modifiers the user holds that would
  // change the keystroke are let go for it and pressed again after it. An error when nothing
  // could be sent.
  virtual Status send_paste(Selection from) = 0;
  // Sends the front application's copy shortcut (Control+C; Control+Shift+C in a terminal). An
  // error, and nothing sent, in a terminal that front_selection() names primary for.
  virtual Status send_copy() = 0;
};

}  // namespace orvale
