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

// The same for several keysyms from one reading of the keyboard map.
class KeyCodes {
 public:
  explicit KeyCodes(Display* display);
  ~KeyCodes();
  KeyCodes(const KeyCodes&) = delete;
  KeyCodes& operator=(const KeyCodes&) = delete;
  KeyCode of(KeySym keysym) const;

 private:
  Display* display_;
  XkbDescPtr xkb_;
  int active_group_ = 0;
};

// Whether the paste and copy keystrokes type this key (V, C, Insert).
bool typed_by_keystrokes(KeySym keysym);

// Modifier masks of the current map; 0 for a modifier no key carries.
struct ModifierMasks {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned altgr = 0;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
};
ModifierMasks modifier_masks(Display* display);

// Whether the key is down now.
bool key_down(Display* display, KeyCode code);

// A modifier key that is down now, with the index of its modifier (ShiftMapIndex,
// ControlMapIndex, Mod1MapIndex...).
struct HeldModifier {
  KeyCode code = 0;
  int index = 0;
};
// The modifier keys down now; the lock keys (Caps Lock, Shift Lock, Num Lock, Scroll Lock) left
// out, as they change no shortcut.
std::vector<HeldModifier> held_modifiers(Display* display);

}  // namespace orvale
