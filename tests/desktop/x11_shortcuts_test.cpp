// The X11 global shortcuts against a private Xvfb, driven with xdotool.

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <vector>

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_shortcuts.h"
#include "x11_session.h"

namespace orvale {

// Found by googletest through argument-dependent lookup, so failed comparisons print events as,
// say, "{3 pressed}" rather than raw bytes.
void PrintTo(const ShortcutEvent& event, std::ostream* out) {
  *out << "{" << event.id << (event.state == ShortcutState::pressed ? " pressed}" : " released}");
}

namespace {

using testing::wait_until;
using testing::XSession;

// Records every delivered event; stands in for the main loop by running deliveries at once.
struct EventLog {
  // Lets the handler append events while the test thread reads them through seen() and has().
  std::mutex mutex;
  std::vector<ShortcutEvent> events;

  // Runs each delivery at once on the calling thread, with no queue in between.
  X11Shortcuts::PostToMain post() {
    return [](std::function<void()> delivery) { delivery(); };
  }
  ShortcutHandler handler() {
    // Captures this, so the log must outlive the X11Shortcuts holding the handler; both fixtures
    // declare the log first, so it is destroyed last.
    return [this](const ShortcutEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
  }
  std::vector<ShortcutEvent> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
  // True once at least count events have arrived; meant for polling with wait_until.
  bool has(std::size_t count) { return seen().size() >= count; }
  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
  }
};

struct ShortcutsTest : ::testing::Test {
  // No window manager: the grabs are tested on the bare server.
  XSession x{false};
  EventLog log;
  std::unique_ptr<X11Shortcuts> shortcuts;

  void SetUp() override {
    ASSERT_EQ(x.failure(), "");
    shortcuts = std::make_unique<X11Shortcuts>(log.post(), x.display());
    shortcuts->set_handler(log.handler());
  }
  // Ends the shortcuts while the server and the log are still alive.
  void TearDown() override { shortcuts.reset(); }

  // Different spellings of one combination must parse to one id, as the tests below rely on; a
  // parse failure is recorded and gives 0.
  HotKeyId id(const char* text) {
    auto parsed = shortcuts->parse(text);
    EXPECT_TRUE(parsed.ok()) << parsed.message();
    return parsed.ok() ? *parsed : 0;
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(x.run(args), 0);
  }
  // The lock modifiers now in effect, read on a connection of the test's own.
  unsigned locked_modifiers() {
    // A separate connection of its own, opened and closed on each call.
    DisplayPtr display = open_display(x.display());
    XkbStateRec state{};
    XkbGetState(display.get(), XkbUseCoreKbd, &state);
    return state.locked_mods;
  }
  void set_locks(unsigned mask, unsigned values) {
    DisplayPtr display = open_display(x.display());
    // Only the bits in mask change: mask LockMask|num with values LockMask turns Caps Lock on and
    // Num Lock off.
    XkbLockModifiers(display.get(), XkbUseCoreKbd, mask, values);
    XSync(display.get(), False);
  }
};

TEST_F(ShortcutsTest, AHeldKeyGivesOnePressAndOneRelease) {
  ASSERT_TRUE(shortcuts->register_shortcut("CommandOrControl+Alt+V").ok());
  const HotKeyId v = id("Ctrl+Alt+V");
  // Held through many repeats of a fast auto-repeat: holding is the stimulus here, so the hold
  // has a length of its own.
  {
    DisplayPtr display = open_display(x.display());
    XAutoRepeatOn(display.get());
    // A 20 ms delay and a 10 ms interval give about (500 - 20) / 10 = 48 repeats during the 0.5 s
    // hold.
    ASSERT_TRUE(XkbSetAutoRepeatRate(display.get(), XkbUseCoreKbd, 20, 10));
    XSync(display.get(), False);
  }
  xdotool({"keydown", "ctrl+alt+v"});
  ASSERT_TRUE(wait_until([&] { return log.has(1); }));
  xdotool({"sleep", "0.5"});
  xdotool({"keyup", "v"});
  xdotool({"keyup", "ctrl+alt"});
  ASSERT_TRUE(wait_until([&] { return log.has(2); }));
  // A second combination afterwards, so that a late third event would be in the log by now.
  ASSERT_TRUE(shortcuts->register_shortcut("F7").ok());
  // F7's press and release make events three and four; a repeat from V delivered late would land
  // between them and break the exact comparison below.
  xdotool({"key", "F7"});
  ASSERT_TRUE(wait_until([&] { return log.has(4); }));
  const std::vector<ShortcutEvent> want = {{v, ShortcutState::pressed},
                                           {v, ShortcutState::released},
                                           {id("F7"), ShortcutState::pressed},
                                           {id("F7"), ShortcutState::released}};
  EXPECT_EQ(log.seen(), want);
}

TEST_F(ShortcutsTest, FiresWhateverLocksAreOn) {
  ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Shift+Space").ok());
  const HotKeyId space = id("Ctrl+Shift+Space");
  DisplayPtr display = open_display(x.display());
  struct Row {
    const char* name;
    unsigned locks;
  };
  // Num Lock's modifier bit depends on the keymap, so it is looked up; 0 means no modifier carries
  // Num Lock.
  const unsigned num_lock = XkbKeysymToModifiers(display.get(), XK_Num_Lock);
  ASSERT_NE(num_lock, 0u);
  const Row rows[] = {{"none", 0}, {"caps", LockMask}, {"num", num_lock}, {"caps and num", LockMask | num_lock}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The full mask sets both locks on each row, undoing the previous row.
    set_locks(LockMask | num_lock, row.locks);
    log.clear();
    xdotool({"key", "ctrl+shift+space"});
    ASSERT_TRUE(wait_until([&] { return log.has(2); }));
    const std::vector<ShortcutEvent> want = {{space, ShortcutState::pressed}, {space, ShortcutState::released}};
    EXPECT_EQ(log.seen(), want);
  }
}

TEST_F(ShortcutsTest, ACombinationHeldByAnotherClientIsRefused) {
  EventLog other_log;
  // A second instance is a second X client, so its grab is one another program holds.
  X11Shortcuts other(other_log.post(), x.display());
  ASSERT_TRUE(other.register_shortcut("Ctrl+Alt+K").ok());

  // A different spelling of the same combination still collides with the other client's grab.
  const auto refused = shortcuts->register_shortcut("CmdOrCtrl+Option+k");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "The key combination is taken by another program.");
  // Nothing of the refused grab stays behind: the other client's shortcut still fires...
  other.set_handler(other_log.handler());
  xdotool({"key", "ctrl+alt+k"});
  ASSERT_TRUE(wait_until([&] { return other_log.has(2); }));
  // ...and once it lets go, the combination is free.
  ASSERT_TRUE(other.unregister(id("Ctrl+Alt+K")).ok());
  EXPECT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+K").ok());
}

TEST_F(ShortcutsTest, UnregisteredCombinationsStopFiring) {
  ASSERT_TRUE(shortcuts->register_shortcut("Escape").ok());
  ASSERT_TRUE(shortcuts->register_shortcut("Super+F2").ok());
  // Registering again, in another spelling, changes nothing.
  ASSERT_TRUE(shortcuts->register_shortcut("Meta+f2").ok());
  ASSERT_TRUE(shortcuts->unregister(id("Esc")).ok());
  // Unregistering an id that was never registered still succeeds.
  EXPECT_TRUE(shortcuts->unregister(id("F9")).ok());  // never registered
  xdotool({"key", "Escape"});
  xdotool({"key", "super+F2"});
  // Escape was unregistered, so the first event must come from Super+F2.
  ASSERT_TRUE(wait_until([&] { return log.has(2); }));
  EXPECT_EQ(log.seen().front(), (ShortcutEvent{id("Super+F2"), ShortcutState::pressed}));

  ASSERT_TRUE(shortcuts->unregister_all().ok());
  ASSERT_TRUE(shortcuts->register_shortcut("F3").ok());
  log.clear();
  // Super+F2 is gone after unregister_all, so F3 has to be the first event.
  xdotool({"key", "super+F2"});
  xdotool({"key", "F3"});
  ASSERT_TRUE(wait_until([&] { return log.has(2); }));
  EXPECT_EQ(log.seen().front(), (ShortcutEvent{id("F3"), ShortcutState::pressed}));
}

TEST_F(ShortcutsTest, CapsLockKeepsTheLockOffWhileRegistered) {
  // Caps Lock is turned on before registering, so the test can see registration turn it off.
  set_locks(LockMask, LockMask);
  ASSERT_TRUE(shortcuts->register_shortcut("CapsLock").ok());
  EXPECT_TRUE(wait_until([&] { return (locked_modifiers() & LockMask) == 0; }));
  for (int round = 1; round <= 2; ++round) {
    xdotool({"key", "Caps_Lock"});
    // Each round's press and release add two events, so round r waits for 2r.
    ASSERT_TRUE(wait_until([&] { return log.has(2 * round); }));
    EXPECT_TRUE(wait_until([&] { return (locked_modifiers() & LockMask) == 0; })) << "round " << round;
  }
  // Let go, Caps Lock locks capitals again.
  ASSERT_TRUE(shortcuts->unregister(id("CapsLock")).ok());
  xdotool({"key", "Caps_Lock"});
  EXPECT_TRUE(wait_until([&] { return (locked_modifiers() & LockMask) != 0; }));
}

TEST_F(ShortcutsTest, UnparsableTextsAreRefusedWithTheParsersReason) {
  const auto refused = shortcuts->register_shortcut("Ctrl+Banana");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Unknown key \"Banana\".");
  EXPECT_FALSE(shortcuts->register_shortcut("").ok());
}

TEST(X11ShortcutsWithoutDisplay, RegistrationFailsAndReleasingSucceeds) {
  // Relies on no server at ":987"; no post function is given, since nothing is delivered.
  X11Shortcuts shortcuts(nullptr, ":987");
  const auto refused = shortcuts.register_shortcut("CapsLock");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "There is no X display to register the shortcut with.");
  EXPECT_TRUE(shortcuts.unregister_all().ok());
  // Parsing works without a display.
  EXPECT_TRUE(shortcuts.parse("Ctrl+Alt+V").ok());
}

}  // namespace
}  // namespace orvale
