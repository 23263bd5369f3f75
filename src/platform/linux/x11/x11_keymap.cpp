/*
 * Turns accelerator key names into keysyms and keysyms into key codes of the keyboard map now
 * loaded, and reads the modifier map and the pressed keys from the server. KeyCodes fetches the
 * XKB map once at construction, remembers the group in effect and frees the map at destruction, so
 * several lookups share one reading; keycode_for makes a new one per call. modifier_masks and
 * held_modifiers both walk the modifier map through for_each_modifier_key, while key_down and
 * held_modifiers test the XQueryKeymap bitmap.
 */
#include "platform/linux/x11/x11_keymap.h"

#include <map>

namespace orvale {

KeySym accelerator_keysym(const std::string& key) {
  // The lowercase keysym is returned: "C" gives XK_a + 2 = XK_c, the unshifted symbol of the key.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  // "F5" gives XK_F1 + 4; "F0" and "F25" pass the digit test but fail the range and fall through
  // to the table, which lacks them, so the result is NoSymbol.
  if (key.size() >= 2 && key[0] == 'F' && key.find_first_not_of("0123456789", 1) == std::string::npos) {
    const int n = std::stoi(key.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  // "num7" gives XK_KP_0 + 7; "numadd" is six characters long, so it is looked up in the table
  // instead.
  if (key.size() == 4 && key.starts_with("num") && key[3] >= '0' && key[3] <= '9') return XK_KP_0 + (key[3] - '0');
  static const std::map<std::string, KeySym> named = {
      {"Space", XK_space},
      {"Escape", XK_Escape},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Page_Up},
      {"PageDown", XK_Page_Down},
      {"Up", XK_Up},
      {"Down", XK_Down},
      {"Left", XK_Left},
      {"Right", XK_Right},
      {"CapsLock", XK_Caps_Lock},
      {"NumLock", XK_Num_Lock},
      {"ScrollLock", XK_Scroll_Lock},
      {"PrintScreen", XK_Print},
      {"Pause", XK_Pause},
      {"Plus", XK_plus},
      {"-", XK_minus},
      {"=", XK_equal},
      {",", XK_comma},
      {".", XK_period},
      {"/", XK_slash},
      {"\\", XK_backslash},
      {";", XK_semicolon},
      {"'", XK_apostrophe},
      {"[", XK_bracketleft},
      {"]", XK_bracketright},
      {"`", XK_grave},
      {"numadd", XK_KP_Add},
      {"numsub", XK_KP_Subtract},
      {"nummult", XK_KP_Multiply},
      {"numdiv", XK_KP_Divide},
      {"numdec", XK_KP_Decimal},
      {"VolumeUp", XF86XK_AudioRaiseVolume},
      {"VolumeDown", XF86XK_AudioLowerVolume},
      {"VolumeMute", XF86XK_AudioMute},
      {"MediaNextTrack", XF86XK_AudioNext},
      {"MediaPreviousTrack", XF86XK_AudioPrev},
      {"MediaStop", XF86XK_AudioStop},
      {"MediaPlayPause", XF86XK_AudioPlay},
  };
  const auto it = named.find(key);
  return it == named.end() ? NoSymbol : it->second;
}

namespace {

// Checks every shift level of one group of the key, so a symbol typed only with Shift still
// counts.
bool key_has_symbol(XkbDescPtr xkb, KeyCode code, int group, KeySym keysym) {
  const int width = XkbKeyGroupWidth(xkb, code, group);
  for (int level = 0; level < width; ++level)
    if (XkbKeySymEntry(xkb, code, level, group) == keysym) return true;
  return false;
}

}  // namespace

// When XkbGetMap fails, xkb_ stays null and `of` falls back to XKeysymToKeycode; an unreadable
// state leaves active_group_ at 0.
KeyCodes::KeyCodes(Display* display) : display_(display), xkb_(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd)) {
  XkbStateRec state{};
  if (xkb_ && XkbGetState(display, XkbUseCoreKbd, &state) == Success) active_group_ = state.group;
}

KeyCodes::~KeyCodes() {
  if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
}

KeyCode KeyCodes::of(KeySym keysym) const {
  if (!xkb_) return XKeysymToKeycode(display_, keysym);
  // The first pass looks only at the group in effect, so a key typing the keysym in the current
  // layout wins; the second pass accepts any group. With active_group_ 3, a key of 2 groups is
  // checked in group 1.
  for (const bool any_group : {false, true}) {
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
      const int groups = XkbKeyNumGroups(xkb_, code);
      if (groups == 0) continue;
      if (!any_group) {
        // A key with fewer groups wraps the active group into its range, as the server does.
        if (key_has_symbol(xkb_, code, active_group_ % groups, keysym)) return static_cast<KeyCode>(code);
        continue;
      }
      for (int group = 0; group < groups; ++group)
        if (key_has_symbol(xkb_, code, group, keysym)) return static_cast<KeyCode>(code);
    }
  }
  // 0 when no key in the range carries the keysym in any group.
  return 0;
}

KeyCode keycode_for(Display* display, KeySym keysym) { return KeyCodes(display).of(keysym); }

bool typed_by_keystrokes(KeySym keysym) { return keysym == XK_v || keysym == XK_c || keysym == XK_Insert; }

namespace {

// Calls `visit(mod_index, keycode, keysym)` for every key of the modifier map.
template <class F>
void for_each_modifier_key(Display* display, F visit) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return;
  // Eight rows (Shift, Lock, Control, Mod1 to Mod5), each max_keypermod wide; a 0 entry is an
  // unused slot.
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
      if (code == 0) continue;
      visit(mod, code, XkbKeycodeToKeysym(display, code, 0, 0));
    }
  }
  XFreeModifiermap(map);
}

bool is_lock_keysym(KeySym sym) {
  return sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock || sym == XK_Scroll_Lock;
}

}  // namespace

ModifierMasks modifier_masks(Display* display) {
  ModifierMasks masks;
  for_each_modifier_key(display, [&](int mod, KeyCode, KeySym sym) {
    // Shift, Lock and Control are skipped. Mod1MapIndex is 3, so row 3 gives 1 << 3, Mod1Mask.
    if (mod < Mod1MapIndex) return;
    const unsigned mask = 1u << mod;
    // The first row carrying a role keeps it; a later row with the same keysym does not overwrite
    // it.
    auto take = [mask](unsigned& slot) {
      if (slot == 0) slot = mask;
    };
    switch (sym) {
      case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: take(masks.alt); break;
      case XK_Super_L: case XK_Super_R: take(masks.super); break;
      case XK_ISO_Level3_Shift: case XK_Mode_switch: take(masks.altgr); break;
      case XK_Num_Lock: take(masks.num_lock); break;
      case XK_Scroll_Lock: take(masks.scroll_lock); break;
      default: break;
    }
  });
  return masks;
}

bool key_down(Display* display, KeyCode code) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  // The bitmap holds one bit per key code: code 38 is bit 6 of byte 4.
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

std::vector<HeldModifier> held_modifiers(Display* display) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::vector<HeldModifier> held;
  for_each_modifier_key(display, [&](int mod, KeyCode code, KeySym sym) {
    // Leaves out the Lock row and any lock keysym bound to another row.
    if (mod == LockMapIndex || is_lock_keysym(sym)) return;
    if (!(keys[code / 8] & (1 << (code % 8)))) return;
    // A key listed under two modifiers is reported once, with the first index met.
    for (const auto& seen : held)
      if (seen.code == code) return;
    held.push_back({code, mod});
  });
  return held;
}

}  // namespace orvale
