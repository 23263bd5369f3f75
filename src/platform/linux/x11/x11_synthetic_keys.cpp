#include "platform/linux/x11/x11_synthetic_keys.h"

#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/x11/terminal_classes.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_keymap.h"
#include "platform/linux/x11/x11_window_props.h"

namespace orvale {

namespace {

// The V and C keys of a standard keyboard, for a map that types no Latin letters at all.
constexpr KeyCode kStandardV = 55;
constexpr KeyCode kStandardC = 54;
constexpr KeyCode kStandardInsert = 118;

enum class Family { plain, terminal, primary_terminal };

// One keystroke: its modifiers held around one key.
struct Keystroke {
  bool control = false;
  bool shift = false;
  KeySym key = NoSymbol;
  KeyCode standard = 0;  // the key's code when the map has no key for `key`
};

}  // namespace

struct X11SyntheticKeys::Impl {
  std::mutex mutex;
  DisplayPtr display;
  bool xtest = false;
  std::chrono::milliseconds key_wait;

  bool ready() const { return display && xtest; }

  Family front_family() {
    Display* d = display.get();
    const Window front = active_window(d);
    if (front == None) return Family::plain;
    const WindowClass names = window_class(d, front);
    if (is_primary_terminal_window_class(names.instance, names.window_class)) return Family::primary_terminal;
    if (is_terminal_window_class(names.instance, names.window_class)) return Family::terminal;
    return Family::plain;
  }

  // Waits, up to the bound, for the user to let go of `code` (the V of the paste-last shortcut
  // Control+Alt+V); true when it is still down then.
  bool still_down_after_wait(KeyCode code) {
    Display* d = display.get();
    const auto deadline = std::chrono::steady_clock::now() + key_wait;
    while (key_down(d, code)) {
      if (std::chrono::steady_clock::now() >= deadline) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Sends the keystroke in one batch. Modifiers the user holds that the keystroke does not use are
  // let go for it and pressed again after it; those it uses are left as they are. The one other
  // key of the user's that is touched is the keystroke's own key when it is held past the wait:
  // the server takes no second press of a key that is down, so it is let go first.
  Status type(const Keystroke& stroke) {
    Display* d = display.get();
    const KeyCodes codes(d);
    const KeyCode control = codes.of(XK_Control_L);
    const KeyCode shift = codes.of(XK_Shift_L);
    KeyCode key = codes.of(stroke.key);
    if (key == 0) key = stroke.standard;
    if ((stroke.control && control == 0) || (stroke.shift && shift == 0))
      return fail("The keyboard has no Control or Shift key.");
    const bool key_held = still_down_after_wait(key);

    bool control_held = false, shift_held = false;
    std::vector<KeyCode> let_go;
    for (const HeldModifier& held : held_modifiers(d)) {
      if (stroke.control && held.index == ControlMapIndex) {
        control_held = true;
      } else if (stroke.shift && held.index == ShiftMapIndex) {
        shift_held = true;
      } else {
        let_go.push_back(held.code);
      }
    }
    std::vector<KeyCode> ours;
    if (stroke.control && !control_held) ours.push_back(control);
    if (stroke.shift && !shift_held) ours.push_back(shift);

    XErrorTrap trap(d);
    bool sent = true;
    if (key_held) sent = XTestFakeKeyEvent(d, key, False, CurrentTime);
    for (const KeyCode code : let_go) sent = XTestFakeKeyEvent(d, code, False, CurrentTime) && sent;
    for (const KeyCode code : ours) sent = XTestFakeKeyEvent(d, code, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(d, key, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(d, key, False, CurrentTime) && sent;
    for (auto code = ours.rbegin(); code != ours.rend(); ++code)
      sent = XTestFakeKeyEvent(d, *code, False, CurrentTime) && sent;
    for (const KeyCode code : let_go) sent = XTestFakeKeyEvent(d, code, True, CurrentTime) && sent;
    if (trap.sync() != 0 || !sent) return fail("The keystrokes could not be sent.");
    return {};
  }
};

namespace {
constexpr const char* kNoXTest = "Keystrokes cannot be sent: no X display with the XTest extension.";
}  // namespace

X11SyntheticKeys::X11SyntheticKeys(const std::string& display_name, std::chrono::milliseconds key_wait)
    : impl_(std::make_unique<Impl>()) {
  impl_->key_wait = key_wait;
  impl_->display = open_display(display_name);
  if (impl_->display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    impl_->xtest = XTestQueryExtension(impl_->display.get(), &event_base, &error_base, &major, &minor);
  }
}

X11SyntheticKeys::~X11SyntheticKeys() = default;

bool X11SyntheticKeys::trusted() {
  std::lock_guard lock(impl_->mutex);
  return impl_->ready();
}

Selection X11SyntheticKeys::front_selection() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->ready()) return Selection::clipboard;
  return impl_->front_family() == Family::primary_terminal ? Selection::primary : Selection::clipboard;
}

bool X11SyntheticKeys::front_owns_primary() {
  std::lock_guard lock(impl_->mutex);
  Display* d = impl_->display.get();
  if (!d) return false;
  const Window front = active_window(d);
  if (front == None) return false;
  const Window owner = XGetSelectionOwner(d, XA_PRIMARY);
  return owner != None && window_within(d, owner, front);
}

Status X11SyntheticKeys::send_paste(Selection from) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->ready()) return fail(kNoXTest);
  if (from == Selection::primary) return impl_->type({false, true, XK_Insert, kStandardInsert});
  const bool terminal = impl_->front_family() != Family::plain;
  return impl_->type({true, terminal, XK_v, kStandardV});
}

Status X11SyntheticKeys::send_copy() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->ready()) return fail(kNoXTest);
  const Family family = impl_->front_family();
  if (family == Family::primary_terminal)
    return fail("This terminal has no copy keystroke; its selection is read directly.");
  return impl_->type({true, family == Family::terminal, XK_c, kStandardC});
}

}  // namespace orvale
