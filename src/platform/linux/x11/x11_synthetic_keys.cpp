#include "platform/linux/x11/x11_synthetic_keys.h"

#include <mutex>
#include <thread>

#include "platform/linux/x11/terminal_classes.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_keymap.h"
#include "platform/linux/x11/x11_window_props.h"

namespace orvale {

namespace {

// The V and C keys of a standard keyboard, for a map that types no Latin letters at all.
constexpr KeyCode kStandardV = 55;
constexpr KeyCode kStandardC = 54;

}  // namespace

struct X11SyntheticKeys::Impl {
  std::mutex mutex;
  DisplayPtr display;
  bool xtest = false;
  std::chrono::milliseconds key_wait;

  // Waits for the keys the user still holds (the shortcut that asked for this keystroke) to come
  // up, and releases those still down at the bound: held modifiers would change the keystroke,
  // and while the shortcut's own key is down its grab takes every key event.
  void settle_keys() {
    Display* d = display.get();
    const auto deadline = std::chrono::steady_clock::now() + key_wait;
    for (;;) {
      const auto held = held_keys(d);
      if (held.empty()) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        for (const KeyCode code : held) XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Status send(KeySym letter, KeyCode standard) {
    std::lock_guard lock(mutex);
    Display* d = display.get();
    if (!d || !xtest) return fail("Keystrokes cannot be sent: no X display with the XTest extension.");
    settle_keys();

    const Window front = active_window(d);
    const WindowClass names = front == None ? WindowClass{} : window_class(d, front);
    const bool terminal = is_terminal_window_class(names.instance, names.window_class);

    const KeyCode control = keycode_for(d, XK_Control_L);
    const KeyCode shift = keycode_for(d, XK_Shift_L);
    KeyCode key = keycode_for(d, letter);
    if (key == 0) key = standard;
    if (control == 0 || (terminal && shift == 0)) return fail("The keyboard has no Control or Shift key.");

    XErrorTrap trap(d);
    bool sent = XTestFakeKeyEvent(d, control, True, CurrentTime);
    if (terminal) sent = XTestFakeKeyEvent(d, shift, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(d, key, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(d, key, False, CurrentTime) && sent;
    if (terminal) sent = XTestFakeKeyEvent(d, shift, False, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(d, control, False, CurrentTime) && sent;
    if (trap.sync() != 0 || !sent) return fail("The keystrokes could not be sent.");
    return {};
  }
};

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
  return impl_->display && impl_->xtest;
}

Status X11SyntheticKeys::send_paste() { return impl_->send(XK_v, kStandardV); }

Status X11SyntheticKeys::send_copy() { return impl_->send(XK_c, kStandardC); }

}  // namespace orvale
