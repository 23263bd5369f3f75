#pragma once
// Keys and modifiers of the current keyboard map.

#include <string>
#include <vector>

#include "platform/linux/x11/x11_headers.h"

namespace orvale {

// The keysym of a canonical accelerator key name ("A", "F5", "CapsLock", "Plus"); NoSymbol for
// a name this table lacks.
KeySym accelerator_keysym(const std::string& key);

// The key code that types `keysym`: first in the keyboard group now in effect, then in any
// group (so Control+V finds the V key while a Cyrillic group is active). 0 when no key has it.
KeyCode keycode_for(Display* display, KeySym keysym);

// Modifier masks of the current map; 0 for a modifier no key carries.
struct ModifierMasks {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned altgr = 0;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
};
ModifierMasks modifier_masks(Display* display);

// The key codes of the keys that are down now, the lock keys (Caps Lock, Num Lock, Scroll Lock)
// left out.
std::vector<KeyCode> held_keys(Display* display);

}  // namespace orvale
