#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/audio/output_muting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_output_mute.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using fakes::FakeOutputMute;
using Commands = std::vector<std::string>;

// Each case: the output's state when a recording starts, what happens during the 250 ms delay,
// then a stop. Every case runs on its own flag so cases cannot leak into each other.
TEST(OutputMuting, DelayedMuteThenStop) {
  struct MuteCase {
    const char* name;
    MuteState initial;
    bool recording;          // a dictation or transform is still active after the delay
    bool stop_during_delay;  // the recording stops before the delay ends
    bool set_fails;
    Commands after_mute;
    bool flag_after_mute;
    Commands after_stop;
    MuteState final_state;
  };
  const std::vector<MuteCase> cases = {
      {"mutes an unmuted output and gives it back", MuteState::not_muted, true, false, false,
       {"check", "mute"}, true, {"check", "mute", "unmute"}, MuteState::not_muted},
      {"a mute the user set survives", MuteState::muted, true, false, false,
       {"check"}, false, {"check"}, MuteState::muted},
      {"an unknown state mutes nothing", MuteState::unknown, true, false, false,
       {"check"}, false, {"check"}, MuteState::unknown},
      {"a stop within 250 ms runs no command", MuteState::not_muted, false, true, false,
       {}, false, {}, MuteState::not_muted},
      {"a meeting or no recording is never muted", MuteState::not_muted, false, false, false,
       {}, false, {}, MuteState::not_muted},
      {"a failed mute still owes an unmute", MuteState::not_muted, true, false, true,
       {"check", "mute"}, true, {"check", "mute", "unmute"}, MuteState::not_muted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOutputMute mute(c.initial);
    if (c.set_fails) mute.fail_set("server refused");
    Guarded<bool> flag(false);
    fakes::FakeClock clock;
    std::atomic<bool> recording = c.recording || c.stop_during_delay;
    if (c.stop_during_delay) {
      // The stop arrives while the delayed mute sleeps.
      clock.on_sleep([&](std::size_t) {
        recording = false;
        restore_output_mute(mute, flag);
      });
    }

    mute_output_when_recording(mute, clock, [&] { return recording.load(); }, flag);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{250ms});
    EXPECT_EQ(mute.commands(), c.after_mute);
    EXPECT_EQ(*flag.lock(), c.flag_after_mute);

    recording = false;
    restore_output_mute(mute, flag);
    EXPECT_EQ(mute.commands(), c.after_stop);
    EXPECT_FALSE(*flag.lock());
    if (!c.set_fails) {
      EXPECT_EQ(mute.state(), c.final_state);
    }
  }
}

TEST(OutputMuting, AlreadyOursIsNotAskedAgain) {
  FakeOutputMute mute(MuteState::muted);
  Guarded<bool> flag(true);
  fakes::FakeClock clock;
  bool asked = false;
  mute_output_when_recording(mute, clock, [&] { return asked = true; }, flag);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(mute.commands().empty());
}

// A stop that arrives while the delayed mute is asking the server waits for it and then
// unmutes: the output never stays muted behind a stop.
TEST(OutputMuting, RestoreRacingAMuteInProgressEndsUnmuted) {
  FakeOutputMute mute(MuteState::not_muted);
  mute.hold_check();
  Guarded<bool> flag(false);
  fakes::FakeClock clock;
  std::atomic<bool> recording = true;

  std::thread delayed([&] { mute_output_when_recording(mute, clock, [&] { return recording.load(); }, flag); });
  ASSERT_TRUE(mute.wait_until_checking());
  recording = false;
  std::atomic<bool> restored = false;
  std::thread stop([&] {
    restore_output_mute(mute, flag);
    restored = true;
  });
  // The stop holds until the mute in progress has finished.
  EXPECT_FALSE(restored.load());
  mute.release_check();
  delayed.join();
  stop.join();

  EXPECT_EQ(mute.commands(), (Commands{"check", "mute", "unmute"}));
  EXPECT_EQ(mute.state(), MuteState::not_muted);
  EXPECT_FALSE(*flag.lock());
}

TEST(OutputMuting, ProcessWideFlagStartsClear) {
  FakeOutputMute mute;
  restore_output_mute(mute);
  EXPECT_TRUE(mute.commands().empty());
  EXPECT_FALSE(*muted_by_us().lock());
}

}  // namespace
}  // namespace orvale
