#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio/output_muting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_output_mute.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using fakes::FakeOutputMute;
using fakes::kFakeOutput;
using testing::TempDir;
using Commands = std::vector<std::string>;

std::string read_record(const TempDir& dir) {
  std::ifstream in(dir / kMuteRecordFile);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
bool has_record(const TempDir& dir) { return std::filesystem::exists(dir / kMuteRecordFile); }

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
    bool flag_after_mute;  // also: the record names the output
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
       {"check", "mute"}, true, {"check", "mute", "unmute", "check speakers"}, MuteState::not_muted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOutputMute mute(c.initial);
    if (c.set_fails) mute.fail_set("server refused");
    Guarded<MutedOutput> flag;
    TempDir data;
    fakes::FakeClock clock;
    std::atomic<bool> recording = c.recording || c.stop_during_delay;
    if (c.stop_during_delay) {
      // The stop arrives while the delayed mute sleeps.
      clock.on_sleep([&](std::size_t) {
        recording = false;
        restore_output_mute(mute, data.path(), flag);
      });
    }

    mute_output_when_recording(mute, data.path(), clock, [&] { return recording.load(); }, flag);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{250ms});
    EXPECT_EQ(mute.commands(), c.after_mute);
    EXPECT_EQ(flag.lock()->has_value(), c.flag_after_mute);
    EXPECT_EQ(has_record(data), c.flag_after_mute);
    if (c.flag_after_mute) {
      EXPECT_EQ(**flag.lock(), kFakeOutput);
      EXPECT_EQ(read_record(data), R"({"output":"speakers"})");
    }

    recording = false;
    restore_output_mute(mute, data.path(), flag);
    EXPECT_EQ(mute.commands(), c.after_stop);
    // A failed unmute of an output found unmuted (here the mute had failed too) owes nothing.
    EXPECT_FALSE(*flag.lock());
    EXPECT_FALSE(has_record(data));
    EXPECT_EQ(mute.state(), c.final_state);
  }
}

TEST(OutputMuting, AlreadyOursIsNotAskedAgain) {
  FakeOutputMute mute(MuteState::muted);
  Guarded<MutedOutput> flag{MutedOutput(kFakeOutput)};
  TempDir data;
  fakes::FakeClock clock;
  bool asked = false;
  mute_output_when_recording(mute, data.path(), clock, [&] { return asked = true; }, flag);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(mute.commands().empty());
}

// A stop that arrives while the delayed mute is asking the server waits for it and then
// unmutes: the output never stays muted behind a stop.
TEST(OutputMuting, RestoreRacingAMuteInProgressEndsUnmuted) {
  FakeOutputMute mute(MuteState::not_muted);
  mute.hold_check();
  Guarded<MutedOutput> flag;
  TempDir data;
  fakes::FakeClock clock;
  std::atomic<bool> recording = true;

  std::thread delayed(
      [&] { mute_output_when_recording(mute, data.path(), clock, [&] { return recording.load(); }, flag); });
  ASSERT_TRUE(mute.wait_until_checking());
  recording = false;
  std::atomic<bool> restored = false;
  std::thread stop([&] {
    restore_output_mute(mute, data.path(), flag);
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
  EXPECT_FALSE(has_record(data));
}

// The mute of an output that changes between the check and the mute: the one checked (and
// recorded) is muted and given back, whatever the default is meanwhile.
TEST(OutputMuting, TheRecordedOutputIsTheOneGivenBack) {
  FakeOutputMute mute;
  mute.set_output("headset", MuteState::not_muted);
  Guarded<MutedOutput> flag;
  TempDir data;
  fakes::FakeClock clock;
  mute_output_when_recording(mute, data.path(), clock, [] { return true; }, flag);
  mute.set_default("headset");
  restore_output_mute(mute, data.path(), flag);
  EXPECT_EQ(mute.state(kFakeOutput), MuteState::not_muted);
  EXPECT_EQ(mute.state("headset"), MuteState::not_muted);
  EXPECT_EQ(mute.commands(), (Commands{"check", "mute", "unmute"}));
}

TEST(OutputMuting, ProcessWideFlagStartsClear) {
  FakeOutputMute mute;
  TempDir data;
  restore_output_mute(mute, data.path());
  EXPECT_TRUE(mute.commands().empty());
  EXPECT_FALSE(*muted_by_us().lock());
}

// At start-up, the record an earlier run left: what it says, the output's state now, and what
// the start does about it.
TEST(OutputMuting, AStartGivesBackOnlyWhatAnEarlierRunMuted) {
  struct RecordCase {
    const char* name;
    const char* record;  // the file's content; nullptr: no file
    MuteState output;    // the state of kFakeOutput ("speakers") now; absent: no such output
    bool set_fails;
    Commands commands;
    MuteState after;
    bool record_kept;  // also: this run owes the output ("muted by us" names it)
  };
  const std::vector<RecordCase> cases = {
      {"no record: nothing is asked", nullptr, MuteState::muted, false, {}, MuteState::muted, false},
      {"killed while muted: unmuted", R"({"output":"speakers"})", MuteState::muted, false,
       {"check speakers", "unmute"}, MuteState::not_muted, false},
      {"unmuted since: left alone", R"({"output":"speakers"})", MuteState::not_muted, false,
       {"check speakers"}, MuteState::not_muted, false},
      {"the output is gone", R"({"output":"speakers"})", MuteState::absent, false, {"check speakers"},
       MuteState::absent, false},
      {"the server cannot say: kept for the next start", R"({"output":"speakers"})", MuteState::unknown, false,
       {"check speakers"}, MuteState::unknown, true},
      {"the unmute fails: kept for the next start", R"({"output":"speakers"})", MuteState::muted, true,
       {"check speakers", "unmute"}, MuteState::muted, true},
      {"garbage is removed", "\x01not json", MuteState::muted, false, {}, MuteState::muted, false},
      {"an empty file is removed", "", MuteState::muted, false, {}, MuteState::muted, false},
      {"no output named", R"({"output":""})", MuteState::muted, false, {}, MuteState::muted, false},
      {"a name that is no text", R"({"output":7})", MuteState::muted, false, {}, MuteState::muted, false},
      {"another shape", R"(["speakers"])", MuteState::muted, false, {}, MuteState::muted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOutputMute mute(c.output);
    if (c.output == MuteState::absent) mute.remove_output(kFakeOutput);
    if (c.set_fails) mute.fail_set("server refused");
    TempDir data;
    if (c.record) std::ofstream(data / kMuteRecordFile) << c.record;
    Guarded<MutedOutput> flag;

    restore_output_mute_after_crash(mute, data.path(), flag);
    EXPECT_EQ(mute.commands(), c.commands);
    EXPECT_EQ(mute.state(kFakeOutput), c.after);
    EXPECT_EQ(has_record(data), c.record_kept);
    EXPECT_EQ(*flag.lock(), c.record_kept ? MutedOutput(kFakeOutput) : MutedOutput());
  }
}

// An unmute that failed (the sound server stopped while the recording ended), then what comes
// next. The output is owed until it is given back, found unmuted or gone: "muted by us" and the
// record stay, so no later recording takes the program's own mute for the user's.
TEST(OutputMuting, AFailedUnmuteIsOwedUntilTheOutputIsGivenBack) {
  enum class Step {
    server_back,   // the sound server answers again
    user_unmutes,  // the user unmutes the output by hand
    unplug,        // the output goes away
    record,        // a later dictation's delayed mute
    stop_or_quit,  // a stop, or the quit (both give back what is owed)
    fresh_start,   // the program ends and starts again
  };
  struct RetryCase {
    const char* name;
    std::vector<Step> steps;
    Commands commands;  // after the failed unmute
    MuteState after;
    bool owed;  // "muted by us" still names the output, and its record is kept
  };
  using enum Step;
  const std::vector<RetryCase> cases = {
      {"a later dictation neither mutes again nor keeps it; its stop gives it back",
       {server_back, record, stop_or_quit}, {"unmute"}, MuteState::not_muted, false},
      {"quit gives it back", {server_back, stop_or_quit}, {"unmute"}, MuteState::not_muted, false},
      {"quit while the server is still down leaves it to the next start",
       {stop_or_quit}, {"unmute", "check speakers"}, MuteState::muted, true},
      {"the next start gives it back", {stop_or_quit, server_back, fresh_start},
       {"unmute", "check speakers", "check speakers", "unmute"}, MuteState::not_muted, false},
      {"a start while the server is still down owes it for the run, and a stop gives it back",
       {fresh_start, server_back, stop_or_quit}, {"check speakers", "unmute"}, MuteState::not_muted, false},
      {"the user unmuted it: nothing is owed any more", {server_back, user_unmutes, stop_or_quit},
       {"unmute"}, MuteState::not_muted, false},
      {"the output went away: nothing is owed any more", {server_back, unplug, stop_or_quit},
       {"unmute", "check speakers"}, MuteState::absent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOutputMute mute;
    auto flag = std::make_unique<Guarded<MutedOutput>>();
    TempDir data;
    fakes::FakeClock clock;
    mute_output_when_recording(mute, data.path(), clock, [] { return true; }, *flag);
    mute.set_unreachable(true);
    restore_output_mute(mute, data.path(), *flag);
    ASSERT_EQ(mute.state(), MuteState::muted);
    const std::size_t before = mute.commands().size();

    for (const Step step : c.steps) {
      switch (step) {
        case server_back: mute.set_unreachable(false); break;
        case user_unmutes: mute.set_output(kFakeOutput, MuteState::not_muted); break;
        case unplug: mute.remove_output(kFakeOutput); break;
        case record: mute_output_when_recording(mute, data.path(), clock, [] { return true; }, *flag); break;
        case stop_or_quit: restore_output_mute(mute, data.path(), *flag); break;
        case fresh_start:
          flag = std::make_unique<Guarded<MutedOutput>>();
          restore_output_mute_after_crash(mute, data.path(), *flag);
          break;
      }
    }
    const auto commands = mute.commands();
    EXPECT_EQ(Commands(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()), c.commands);
    EXPECT_EQ(mute.state(kFakeOutput), c.after);
    EXPECT_EQ(flag->lock()->has_value(), c.owed);
    EXPECT_EQ(has_record(data), c.owed);
  }
}

// A record that this run wrote while it holds the output muted is its own, not a crash's.
TEST(OutputMuting, AStartLeavesThisRunsOwnMuteAlone) {
  FakeOutputMute mute;
  Guarded<MutedOutput> flag;
  TempDir data;
  fakes::FakeClock clock;
  mute_output_when_recording(mute, data.path(), clock, [] { return true; }, flag);
  restore_output_mute_after_crash(mute, data.path(), flag);
  EXPECT_EQ(mute.state(), MuteState::muted);
  EXPECT_TRUE(has_record(data));
  EXPECT_EQ(mute.commands(), (Commands{"check", "mute"}));
}

}  // namespace
}  // namespace orvale
