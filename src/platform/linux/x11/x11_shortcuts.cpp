#include "platform/linux/x11/x11_shortcuts.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/platform/accelerator.h"
#include "platform/linux/x11/x11_event_thread.h"
#include "platform/linux/x11/x11_keymap.h"

namespace orvale {

namespace {

constexpr unsigned kCoreModifiers = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct Grab {
  KeyCode code = 0;
  unsigned modifiers = 0;
  std::vector<unsigned> lock_variants;  // the lock masks grabbed beside `modifiers`
  bool caps_lock = false;               // the key is Caps Lock itself
};

// Every combination of the lock masks (Caps Lock, Num Lock, Scroll Lock), none included.
std::vector<unsigned> lock_variants(const ModifierMasks& masks) {
  std::vector<unsigned> locks;
  for (const unsigned mask : {static_cast<unsigned>(LockMask), masks.num_lock, masks.scroll_lock})
    if (mask != 0) locks.push_back(mask);
  std::vector<unsigned> variants;
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) mask |= locks[i];
    bool seen = false;
    for (const unsigned v : variants) seen = seen || v == mask;
    if (!seen) variants.push_back(mask);
  }
  return variants;
}

void caps_lock_off(Display* display) {
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
  XFlush(display);
}

}  // namespace

struct X11Shortcuts::Impl {
  struct HandlerSlot {
    std::mutex mutex;
    ShortcutHandler handler;
  };

  explicit Impl(PostToMain post, const std::string& display_name)
      : post_to_main(std::move(post)), x(display_name) {}

  PostToMain post_to_main;
  std::shared_ptr<HandlerSlot> slot = std::make_shared<HandlerSlot>();

  // Owned by the facility's thread.
  std::map<HotKeyId, Grab> grabs;
  std::map<KeyCode, HotKeyId> held;  // pressed and not yet released
  unsigned lock_masks = LockMask;    // every lock mask, to ignore in events
  // The XInput2 opcode when raw key events are selected on the root window: they arrive whatever
  // the focus and whoever grabs, so the release of a held shortcut is read from them. 0 without.
  int raw_opcode = 0;
  // Held shortcut keys grabbed with any modifiers until they come up: the grab ends at every
  // press, so without this an auto-repeat after the user let go of the modifiers first would
  // type the key into the window in front.
  std::set<KeyCode> swallowing;

  // With raw events every grab is ended at its press, and a synchronous one freezes the keyboard
  // until then: a keystroke we send in that moment (an auto-repeat of a held shortcut starts the
  // grab again) waits in the server and then reaches the window in front instead of us. Without
  // raw events the grab lasts until the release, so it must not freeze anything.
  int keyboard_mode() const { return raw_opcode != 0 ? GrabModeSync : GrabModeAsync; }

  XEventThread x;  // last: its thread stops before the state above goes

  void deliver(HotKeyId id, ShortcutState state) {
    auto delivery = [slot = slot, event = ShortcutEvent{id, state}] {
      ShortcutHandler handler;
      {
        std::lock_guard lock(slot->mutex);
        handler = slot->handler;
      }
      if (handler) handler(event);
    };
    if (post_to_main) {
      post_to_main(std::move(delivery));
    } else {
      delivery();
    }
  }

  // Selects raw key releases on the root window (XInput 2.2 or later); false without them.
  bool select_raw_keys() {
    Display* display = x.display();
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XErrorTrap trap(display);
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    if (trap.sync() != 0) return false;
    raw_opcode = opcode;
    return true;
  }

  void start_swallowing(KeyCode code) {
    Display* display = x.display();
    // Never the keys our own paste and copy keystrokes type (V of the paste-last shortcut held):
    // this grab would take them.
    if (typed_by_keystrokes(XkbKeycodeToKeysym(display, code, 0, 0))) return;
    // Combination by combination rather than AnyModifier: a window manager holding one of them
    // (Alt+Space) would make the whole AnyModifier grab fail, and the rest still count.
    XErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    for (unsigned mask = 0; mask <= (kCoreModifiers | LockMask); ++mask)
      if ((mask & ~(kCoreModifiers | LockMask)) == 0)
        XGrabKey(display, code, mask, root, False, GrabModeAsync, keyboard_mode());
    (void)trap.sync();
    swallowing.insert(code);
  }

  // Ends the any-modifier grab of `code`, which also ended our grabs of its registered
  // combinations: those are grabbed again.
  void stop_swallowing(KeyCode code) {
    if (!swallowing.erase(code)) return;
    Display* display = x.display();
    const Window root = DefaultRootWindow(display);
    XErrorTrap trap(display);
    XUngrabKey(display, code, AnyModifier, root);
    for (const auto& [id, grab] : grabs) {
      if (grab.code != code) continue;
      for (const unsigned variant : grab.lock_variants)
        XGrabKey(display, code, grab.modifiers | variant, root, False, GrabModeAsync, keyboard_mode());
    }
    (void)trap.sync();
  }

  void released(KeyCode code) {
    const auto it = held.find(code);
    if (it == held.end()) return;
    const HotKeyId id = it->second;
    held.erase(it);
    stop_swallowing(code);
    const auto grab = grabs.find(id);
    if (grab != grabs.end() && grab->second.caps_lock) caps_lock_off(x.display());
    deliver(id, ShortcutState::released);
  }

  void on_event(XEvent& event) {
    Display* display = x.display();
    switch (event.type) {
      case GenericEvent: {
        if (raw_opcode == 0 || event.xcookie.extension != raw_opcode) return;
        if (!XGetEventData(display, &event.xcookie)) return;
        const bool release = event.xcookie.evtype == XI_RawKeyRelease;
        const auto code = static_cast<KeyCode>(static_cast<const XIRawEvent*>(event.xcookie.data)->detail);
        XFreeEventData(display, &event.xcookie);
        if (release) released(code);
        return;
      }
      case KeyPress: {
        const unsigned state = event.xkey.state & kCoreModifiers & ~lock_masks;
        const auto code = static_cast<KeyCode>(event.xkey.keycode);
        if (raw_opcode != 0) {
          // A press reaches us only through one of our grabs, which it made active (also at
          // every auto-repeat): end it at once, whatever the key, so the frozen keyboard goes on
          // and keystrokes sent meanwhile reach the window in front. The release then comes as
          // a raw event.
          XUngrabKeyboard(display, CurrentTime);
          XFlush(display);
        }
        for (const auto& [id, grab] : grabs) {
          if (grab.code != code || grab.modifiers != state) continue;
          if (grab.caps_lock) caps_lock_off(display);
          if (held.contains(code)) return;  // auto-repeat of a held key
          held[code] = id;
          if (raw_opcode != 0 && !grab.caps_lock) start_swallowing(code);
          deliver(id, ShortcutState::pressed);
          return;
        }
        return;
      }
      case KeyRelease: {
        // Releases are read from raw events, except one: the server sends no raw event to the
        // client whose core grab is active at that moment (an auto-repeat has just started it),
        // and the core release comes here instead. A release read twice is a no-op.
        const auto code = static_cast<KeyCode>(event.xkey.keycode);
        const auto it = held.find(code);
        if (it == held.end()) return;
        // Without detectable auto-repeat a held key sends release and press pairs of one time.
        if (XEventsQueued(display, QueuedAfterReading) > 0) {
          XEvent next;
          XPeekEvent(display, &next);
          if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time) {
            XNextEvent(display, &next);
            return;
          }
        }
        released(code);
        return;
      }
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        return;
      default:
        return;
    }
  }

  Status grab(HotKeyId id, const Accelerator& accelerator) {
    Display* display = x.display();
    if (grabs.contains(id)) return {};
    const KeySym keysym = accelerator_keysym(accelerator.key);
    if (keysym == NoSymbol) return fail("The key \"" + accelerator.key + "\" cannot be used on this desktop.");
    const ModifierMasks masks = modifier_masks(display);
    unsigned modifiers = 0;
    struct Need {
      std::uint8_t bit;
      unsigned mask;
      const char* name;
    };
    const Need needs[] = {{kModControl, ControlMask, "Control"},
                          {kModShift, ShiftMask, "Shift"},
                          {kModAlt, masks.alt, "Alt"},
                          {kModSuper, masks.super, "Super"},
                          {kModAltGr, masks.altgr, "AltGr"}};
    for (const auto& need : needs) {
      if (!(accelerator.modifiers & need.bit)) continue;
      if (need.mask == 0) return fail(std::string("No key of this keyboard acts as ") + need.name + ".");
      modifiers |= need.mask;
    }
    const KeyCode code = keycode_for(display, keysym);
    if (code == 0) return fail("No key of this keyboard types \"" + accelerator.key + "\".");
    for (const auto& [other_id, other] : grabs)
      if (other.code == code && other.modifiers == modifiers)
        return fail("The key combination is already taken by another shortcut of this program.");

    Grab grab{code, modifiers, lock_variants(masks), keysym == XK_Caps_Lock};
    lock_masks = LockMask | masks.num_lock | masks.scroll_lock;
    const Window root = DefaultRootWindow(display);
    int error = 0;
    {
      XErrorTrap trap(display);
      for (const unsigned variant : grab.lock_variants)
        XGrabKey(display, code, modifiers | variant, root, False, GrabModeAsync, keyboard_mode());
      error = trap.sync();
    }
    if (error != 0) {
      release(grab);
      if (error == BadAccess) return fail("The key combination is taken by another program.");
      return fail("The desktop refused the key combination.");
    }
    if (grab.caps_lock) caps_lock_off(display);
    grabs.emplace(id, std::move(grab));
    return {};
  }

  void release(const Grab& grab) {
    Display* display = x.display();
    XErrorTrap trap(display);
    for (const unsigned variant : grab.lock_variants)
      XUngrabKey(display, grab.code, grab.modifiers | variant, DefaultRootWindow(display));
    (void)trap.sync();
  }

  void ungrab(HotKeyId id) {
    const auto it = grabs.find(id);
    if (it == grabs.end()) return;
    const KeyCode code = it->second.code;
    release(it->second);
    for (auto h = held.begin(); h != held.end();) h = h->second == id ? held.erase(h) : std::next(h);
    grabs.erase(it);
    if (!held.contains(code)) stop_swallowing(code);
  }
};

X11Shortcuts::X11Shortcuts(PostToMain post_to_main, const std::string& display_name)
    : impl_(std::make_unique<Impl>(std::move(post_to_main), display_name)) {
  if (Display* display = impl_->x.display()) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    (void)impl_->select_raw_keys();
    impl_->x.start([impl = impl_.get()](XEvent& event) { impl->on_event(event); });
  }
}

X11Shortcuts::~X11Shortcuts() { (void)unregister_all(); }

Result<HotKeyId> X11Shortcuts::parse(std::string_view accelerator) { return accelerator_id(accelerator); }

Status X11Shortcuts::register_shortcut(std::string_view accelerator) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return parsed.error();
  if (!impl_->x.display()) return fail("There is no X display to register the shortcut with.");
  const HotKeyId id = hot_key_id(*parsed);
  return impl_->x.run([&] { return impl_->grab(id, *parsed); });
}

Status X11Shortcuts::unregister(HotKeyId id) {
  if (!impl_->x.display()) return {};
  impl_->x.run([&] { impl_->ungrab(id); });
  return {};
}

Status X11Shortcuts::unregister_all() {
  if (!impl_->x.display()) return {};
  impl_->x.run([&] {
    while (!impl_->grabs.empty()) impl_->ungrab(impl_->grabs.begin()->first);
  });
  return {};
}

void X11Shortcuts::set_handler(ShortcutHandler handler) {
  std::lock_guard lock(impl_->slot->mutex);
  impl_->slot->handler = std::move(handler);
}

}  // namespace orvale
