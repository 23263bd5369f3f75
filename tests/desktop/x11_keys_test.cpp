// XTest paste and copy keystrokes into a real GTK text field on a private Xvfb with a window
// manager, and the front window as the window manager reports it.

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <filesystem>
#include <fstream>

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_front_window.h"
#include "platform/linux/x11/x11_shortcuts.h"
#include "platform/linux/x11/x11_synthetic_keys.h"
#include "x11_session.h"
#include "x11_text_field.h"

namespace orvale {
namespace {

using testing::read_file;
using testing::wait_until;
using testing::XSession;

// The GTK text field in a window of its own; what it prints goes to a log read by the checks.
struct TextField {
  XSession& x;
  std::filesystem::path log;
  pid_t pid = -1;

  TextField(XSession& session, const std::string& title, const std::string& instance = "",
            const std::string& window_class = "", const std::string& initial = "")
      : x(session), log(session.dir() / (title + ".log")) {
    const auto script = session.dir() / "text_field.py";
    std::ofstream(script) << testing::kTextFieldScript;
    pid = x.start({"/usr/bin/python3", script.string(), title, instance, window_class, initial}, log);
  }
  ~TextField() { x.stop(pid); }

  std::string output() { return read_file(log); }
  bool printed(const std::string& line) { return ("\n" + output()).find("\n" + line + "\n") != std::string::npos; }
  bool focused() { return wait_until([&] { return printed("focus"); }, std::chrono::seconds(20)); }
};

struct KeysTest : ::testing::Test {
  XSession x;
  std::unique_ptr<X11Clipboard> clipboard;
  std::unique_ptr<X11SyntheticKeys> keys;

  void SetUp() override {
    ASSERT_EQ(x.failure(), "");
    clipboard = std::make_unique<X11Clipboard>(x.display());
    keys = std::make_unique<X11SyntheticKeys>(x.display());
    ASSERT_TRUE(keys->trusted());
  }
};

TEST_F(KeysTest, PastesIntoATextField) {
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("héllo wörld").ok());
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("text héllo wörld"); })) << field.output();
  EXPECT_TRUE(field.printed("key ctrl v")) << field.output();
}

TEST_F(KeysTest, PastesWithACyrillicGroupLocked) {
  ASSERT_EQ(x.run({"setxkbmap", "-layout", "us,bg"}), 0);
  {
    DisplayPtr display = open_display(x.display());
    XkbLockGroup(display.get(), XkbUseCoreKbd, 1);
    XSync(display.get(), False);
  }
  TextField field(x, "Бележки");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("Здравей").ok());
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("text Здравей"); })) << field.output();
  // Nothing was typed as a letter of the Cyrillic group.
  EXPECT_EQ(field.output().find("text Здравейм"), std::string::npos) << field.output();
}

TEST_F(KeysTest, CopiesTheSelection) {
  TextField field(x, "Draft", "", "", "selected words");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("marker").ok());
  ASSERT_TRUE(keys->send_copy().ok());
  EXPECT_TRUE(wait_until([&] {
    const auto text = clipboard->read_text();
    return text.ok() && *text == "selected words";
  })) << field.output();
}

TEST_F(KeysTest, TerminalsGetShiftWithControl) {
  TextField field(x, "shell", "gnome-terminal-server", "Gnome-terminal");
  ASSERT_TRUE(field.focused()) << field.output();
  EXPECT_EQ(keys->front_selection(), Selection::clipboard);
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  ASSERT_TRUE(keys->send_copy().ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("key ctrl+shift c"); })) << field.output();
  EXPECT_TRUE(field.printed("key ctrl+shift v")) << field.output();
  EXPECT_FALSE(field.printed("key ctrl c")) << field.output();
  EXPECT_FALSE(field.printed("key ctrl v")) << field.output();
}

// xterm and rxvt bind no clipboard keys: they paste the primary selection with Shift+Insert, and
// get no copy keystroke at all (Control+C would interrupt their program).
TEST_F(KeysTest, XTermAndRxvtPasteThePrimarySelection) {
  for (const char* window_class : {"XTerm", "URxvt"}) {
    SCOPED_TRACE(window_class);
    TextField field(x, window_class, "term", window_class);
    ASSERT_TRUE(field.focused()) << field.output();
    EXPECT_EQ(keys->front_selection(), Selection::primary);
    EXPECT_FALSE(keys->send_copy().ok());
    ASSERT_TRUE(keys->send_paste(Selection::primary).ok());
    EXPECT_TRUE(wait_until([&] { return field.printed("key shift Insert"); })) << field.output();
    EXPECT_FALSE(field.printed("key ctrl+shift c")) << field.output();
    EXPECT_FALSE(field.printed("key ctrl c")) << field.output();
  }
}

// Whether the key that types `keysym` is down, on a connection of the test's own.
bool down(XSession& x, KeySym keysym) {
  DisplayPtr display = open_display(x.display());
  char keys[32] = {};
  XQueryKeymap(display.get(), keys);
  const KeyCode code = XKeysymToKeycode(display.get(), keysym);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

TEST_F(KeysTest, ModifiersStillHeldAreLetGoForThePasteAndPressedAgain) {
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("pasted").ok());
  // The user still holds Alt and Shift of the shortcut that asked for the paste.
  ASSERT_EQ(x.run({"xdotool", "keydown", "alt+shift"}), 0);
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("text pasted"); })) << field.output();
  EXPECT_TRUE(field.printed("key ctrl v")) << field.output();
  EXPECT_TRUE(down(x, XK_Alt_L) && down(x, XK_Shift_L)) << "the user's keys stayed released";
  EXPECT_FALSE(down(x, XK_Control_L));
  ASSERT_EQ(x.run({"xdotool", "keyup", "alt+shift"}), 0);
}

TEST_F(KeysTest, PastesWhileTheShortcutThatAskedIsStillHeld) {
  // The paste-last case: the paste follows the press of a grabbed combination at once.
  X11Shortcuts shortcuts(nullptr, x.display());
  std::atomic<bool> pressed = false;
  shortcuts.set_handler([&](const ShortcutEvent& event) { pressed = pressed || event.state == ShortcutState::pressed; });
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+V").ok());
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("last dictation").ok());
  ASSERT_EQ(x.run({"xdotool", "keydown", "ctrl+alt+v"}), 0);
  ASSERT_TRUE(wait_until([&] { return pressed.load(); }));
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("text last dictation"); })) << field.output();
}

// A held dictation shortcut: the keystroke reaches the window in front, and the shortcut is still
// held until the user lets go (the keystroke's own modifier presses and releases are not the
// user's).
struct HeldShortcut {
  const char* name;
  const char* accelerator;
  const char* keys;  // as xdotool names them
};

class KeysWhileHeld : public KeysTest, public ::testing::WithParamInterface<HeldShortcut> {};

TEST_P(KeysWhileHeld, ThePasteReachesTheFrontWindowAndTheReleaseComesWhenTheUserLetsGo) {
  struct Log {
    std::mutex mutex;
    std::vector<ShortcutState> states;
    std::size_t size() {
      std::lock_guard lock(mutex);
      return states.size();
    }
  } log;
  X11Shortcuts shortcuts(nullptr, x.display());
  shortcuts.set_handler([&](const ShortcutEvent& event) {
    std::lock_guard lock(log.mutex);
    log.states.push_back(event.state);
  });
  ASSERT_TRUE(shortcuts.register_shortcut(GetParam().accelerator).ok());
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("first sentence").ok());

  ASSERT_EQ(x.run({"xdotool", "keydown", GetParam().keys}), 0);
  ASSERT_TRUE(wait_until([&] { return log.size() == 1; }));
  ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  EXPECT_TRUE(wait_until([&] { return field.printed("text first sentence"); })) << field.output();
  // Two requests on the facility's thread: the first reads every event the server had sent by
  // then (the paste's among them), the second runs once those were handled.
  ASSERT_TRUE(shortcuts.register_shortcut("F9").ok());
  ASSERT_TRUE(shortcuts.unregister(*shortcuts.parse("F9")).ok());
  EXPECT_EQ(log.size(), 1u) << "the paste ended the held shortcut";

  ASSERT_EQ(x.run({"xdotool", "keyup", GetParam().keys}), 0);
  ASSERT_TRUE(wait_until([&] { return log.size() == 2; }));
  EXPECT_EQ(log.states, (std::vector<ShortcutState>{ShortcutState::pressed, ShortcutState::released}));
}

// Every auto-repeat of a held shortcut key starts our grab again for the moment until the
// facility ends it; a keystroke sent in that moment must still reach the window in front.
TEST_F(KeysTest, EveryPasteLandsWhileAHeldShortcutKeyRepeatsFast) {
  X11Shortcuts shortcuts(nullptr, x.display());
  std::atomic<int> presses = 0;
  shortcuts.set_handler([&](const ShortcutEvent& event) {
    if (event.state == ShortcutState::pressed) ++presses;
  });
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Z").ok());
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(clipboard->write_text("a").ok());
  {
    DisplayPtr display = open_display(x.display());
    XAutoRepeatOn(display.get());
    ASSERT_TRUE(XkbSetAutoRepeatRate(display.get(), XkbUseCoreKbd, 10, 2));
    XSync(display.get(), False);
  }
  ASSERT_EQ(x.run({"xdotool", "keydown", "alt+z"}), 0);
  ASSERT_TRUE(wait_until([&] { return presses.load() == 1; }));
  constexpr int kPastes = 40;
  for (int i = 0; i < kPastes; ++i) ASSERT_TRUE(keys->send_paste(Selection::clipboard).ok());
  const std::string all(kPastes, 'a');
  EXPECT_TRUE(wait_until([&] { return field.printed("text " + all); })) << field.output();
  ASSERT_EQ(x.run({"xdotool", "keyup", "alt+z"}), 0);
  EXPECT_EQ(presses.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, KeysWhileHeld,
                         ::testing::Values(HeldShortcut{"CapsLock", "CapsLock", "Caps_Lock"},
                                           HeldShortcut{"AltZ", "Alt+Z", "alt+z"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shortcut's press ends its grab, yet the auto-repeats of its key still never reach the window
// in front, also after the user let go of the modifiers first; and also where another program
// holds another combination of the same key (a window manager's Alt+Space beside
// Control+Alt+Space), which must not undo the rest.
class HeldKeyRepeats : public KeysTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldKeyRepeats, NeverTypeIntoTheFrontWindow) {
  DisplayPtr other = open_display(x.display());
  if (GetParam()) {
    const KeyCode z = XKeysymToKeycode(other.get(), XK_z);
    XGrabKey(other.get(), z, ShiftMask, DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);
  }
  X11Shortcuts shortcuts(nullptr, x.display());
  std::mutex mutex;
  std::string seen;  // p for a press, r for a release
  shortcuts.set_handler([&](const ShortcutEvent& event) {
    std::lock_guard lock(mutex);
    seen += event.state == ShortcutState::pressed ? 'p' : 'r';
  });
  const auto events = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Z").ok());
  TextField field(x, "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  {
    DisplayPtr display = open_display(x.display());
    XAutoRepeatOn(display.get());
    ASSERT_TRUE(XkbSetAutoRepeatRate(display.get(), XkbUseCoreKbd, 20, 10));
    XSync(display.get(), False);
  }
  ASSERT_EQ(x.run({"xdotool", "keydown", "alt+z"}), 0);
  ASSERT_TRUE(wait_until([&] { return !events().empty(); }));
  // Alt comes up first; Z stays down through many repeats (holding is the stimulus here).
  ASSERT_EQ(x.run({"xdotool", "keyup", "alt", "sleep", "0.3", "keyup", "z"}), 0);
  ASSERT_TRUE(wait_until([&] { return events().find('r') != std::string::npos; })) << events();
  EXPECT_EQ(events(), "pr");
  ASSERT_EQ(x.run({"xdotool", "key", "x"}), 0);
  ASSERT_TRUE(wait_until([&] { return field.output().find("text ") != std::string::npos; })) << field.output();
  EXPECT_TRUE(field.printed("text x")) << field.output();
  EXPECT_FALSE(field.printed("key - z")) << field.output();
  // Released, the key types again.
  ASSERT_EQ(x.run({"xdotool", "key", "z"}), 0);
  EXPECT_TRUE(wait_until([&] { return field.printed("text xz"); })) << field.output();
}
INSTANTIATE_TEST_SUITE_P(AnotherProgramHoldingShiftZ, HeldKeyRepeats, ::testing::Values(false, true));

TEST(X11KeysWithoutDisplay, AreNotTrusted) {
  X11SyntheticKeys keys(":987");
  EXPECT_FALSE(keys.trusted());
  EXPECT_FALSE(keys.send_paste(Selection::clipboard).ok());
  EXPECT_FALSE(keys.send_copy().ok());
}

TEST(X11FrontWindow, DescribesTheActiveWindow) {
  XSession x;
  ASSERT_EQ(x.failure(), "");
  X11FrontWindow front(x.display());
  EXPECT_EQ(front.front_window(), std::nullopt);  // nothing open yet

  TextField field(x, "Inbox – Mail", "thunder", "Thunder");
  ASSERT_TRUE(field.focused()) << field.output();
  std::optional<FrontWindowInfo> info;
  ASSERT_TRUE(wait_until([&] { return (info = front.front_window()).has_value(); }));
  EXPECT_EQ(info->app, "Thunder");
  EXPECT_EQ(info->wm_class, "thunder.Thunder");
  EXPECT_EQ(info->title, "Inbox – Mail");
  EXPECT_EQ(info->pid, field.pid);
  ASSERT_TRUE(info->width && info->height);
  EXPECT_GE(*info->width, 50);
  EXPECT_GE(*info->height, 50);
}

TEST(X11FrontWindow, NoneWithoutDisplay) {
  X11FrontWindow front(":987");
  EXPECT_EQ(front.front_window(), std::nullopt);
}

// Without a window manager the test plays its part: it names the active window and the stacking.
struct FrontWindowRule : ::testing::Test {
  XSession x{false};
  DisplayPtr display;

  void SetUp() override {
    ASSERT_EQ(x.failure(), "");
    display = open_display(x.display());
  }
  Window window(int width, int height, long pid, const char* name) {
    Display* d = display.get();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0);
    XChangeProperty(d, w, intern_atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(d, w, name);
    return w;
  }
  void set_root(const char* property, std::vector<Window> windows) {
    Display* d = display.get();
    std::vector<long> items(windows.begin(), windows.end());
    XChangeProperty(d, DefaultRootWindow(d), intern_atom(d, property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    XSync(d, False);
  }
};

TEST_F(FrontWindowRule, SmallWindowsGiveWayToALargerOneOfTheSameProcess) {
  X11FrontWindow front(x.display());
  const Window tip = window(20, 20, 42, "tip");
  const Window main = window(300, 200, 42, "main");
  const Window lower = window(400, 400, 42, "lower");
  const Window stranger = window(500, 500, 7, "stranger");
  set_root("_NET_ACTIVE_WINDOW", {tip});
  set_root("_NET_CLIENT_LIST_STACKING", {lower, stranger, main, tip});
  auto info = front.front_window();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "main");
  EXPECT_EQ(info->width, 300);

  // Only small windows of that process: none.
  set_root("_NET_CLIENT_LIST_STACKING", {stranger, tip});
  EXPECT_EQ(front.front_window(), std::nullopt);

  // 50 x 50 is large enough.
  const Window exact = window(50, 50, 9, "exact");
  set_root("_NET_ACTIVE_WINDOW", {exact});
  info = front.front_window();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "exact");
  EXPECT_EQ(info->pid, 9);
}

TEST_F(FrontWindowRule, AWindowWithoutReadableGeometryPasses) {
  X11FrontWindow front(x.display());
  const Window gone = window(10, 10, 5, "gone");
  XDestroyWindow(display.get(), gone);
  set_root("_NET_ACTIVE_WINDOW", {gone});
  const auto info = front.front_window();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->app, "");
  EXPECT_EQ(info->title, "");
  EXPECT_EQ(info->pid, 0);
  EXPECT_EQ(info->width, std::nullopt);
  // No active window at all.
  set_root("_NET_ACTIVE_WINDOW", {});
  EXPECT_EQ(front.front_window(), std::nullopt);
}

}  // namespace
}  // namespace orvale
