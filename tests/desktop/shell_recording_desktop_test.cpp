// What a recording leaves on the desktop, through the real program signed in against the
// stand-ins: the output's mute after the program was killed mid-recording, and the overlay on a
// display without a compositor (the session's plain window manager composites nothing).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio_pulse_server.h"
#include "dictation_road.h"
#include "shell_harness.h"
#include "x_probe.h"

namespace orvale::testing {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

bool recording(PulseServer& pulse) {
  return pulse.pactl({"list", "source-outputs"}).find("application.name = \"Orvale\"") != std::string::npos;
}

bool speakers_muted(PulseServer& pulse) {
  return pulse.pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos;
}

std::filesystem::path mute_record() { return data_dir() / "muted-output.json"; }

// The signed-in program started hidden, with mute while recording on (the default), restarted
// as often as a test likes.
struct SignedIn {
  PulseServer pulse;
  RoadStandins standins{session_home()};
  std::unique_ptr<Program> program;

  AssertionResult ready() {
    if (!pulse.failure().empty()) return AssertionFailure() << pulse.failure();
    if (!seed_device_token()) return AssertionFailure() << "the device token could not be stored";
    return AssertionSuccess();
  }

  // Starts the program and waits until its setup has finished (the tray comes last).
  AssertionResult start() {
    const std::size_t trays = read_lines(standin_dir() / "tray.log").size();
    auto env = standins.program_env();
    env.push_back("PULSE_SERVER=" + pulse.address());
    program = std::make_unique<Program>(std::vector<std::string>{"--hidden"}, env);
    if (!eventually([&] { return read_lines(standin_dir() / "tray.log").size() > trays; }, 60s))
      return AssertionFailure() << "the program did not start: " << program->output();
    return AssertionSuccess();
  }

  // Ends the program at once, as a crash or a power cut does.
  void kill() { program.reset(); }

  // Holds Caps Lock (the default dictation key) until the program records.
  AssertionResult press() {
    if (run_tool({"xdotool", "keydown", "Caps_Lock"}) != 0) return AssertionFailure() << "xdotool failed";
    if (!eventually([&] { return recording(pulse); }, 30s))
      return AssertionFailure() << "the program never recorded: " << program->output();
    return AssertionSuccess();
  }
  AssertionResult release() {
    if (run_tool({"xdotool", "keyup", "Caps_Lock"}) != 0) return AssertionFailure() << "xdotool failed";
    return AssertionSuccess();
  }
};

TEST(ShellMuteRecovery, AKillWhileMutedIsUndoneAtTheNextStartButAUsersMuteIsKept) {
  RUN_IN_SESSION();
  SignedIn app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.start());
  ASSERT_FALSE(speakers_muted(app.pulse));

  // Killed while the output is muted for the recording: the restart gives the sound back.
  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(app.pulse); }, 30s)) << "the output was never muted";
  app.kill();
  ASSERT_TRUE(app.release());
  ASSERT_TRUE(speakers_muted(app.pulse));
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(eventually([&] { return !speakers_muted(app.pulse); })) << app.program->output();
  EXPECT_TRUE(eventually([] { return !std::filesystem::exists(mute_record()); }));

  // A recording that ended normally owes nothing: the user's own mute after it survives a kill
  // and a restart.
  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(app.pulse); }, 30s)) << "the output was never muted";
  ASSERT_TRUE(app.release());
  ASSERT_TRUE(eventually([&] { return !speakers_muted(app.pulse); }, 30s));
  ASSERT_EQ(app.pulse.run({"pactl", "set-sink-mute", "speakers", "1"}), 0);
  app.kill();
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(speakers_muted(app.pulse)) << "the restart unmuted what the user muted";
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
}

TEST(ShellMuteRecovery, AMuteTheUserSetBeforeStartUpIsKept) {
  RUN_IN_SESSION();
  SignedIn app;
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.pulse.run({"pactl", "set-sink-mute", "speakers", "1"}), 0);
  ASSERT_TRUE(app.start());
  // Also through a recording: the output was muted already, so it is not the program's to give back.
  ASSERT_TRUE(app.press());
  ASSERT_TRUE(app.release());
  ASSERT_TRUE(eventually([&] { return !recording(app.pulse); }, 30s));
  app.kill();
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(speakers_muted(app.pulse));
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
}

// The capsule of the overlay while it shows a state: 132 x 34 in the middle of its 150 x 44.
bool covers(const std::vector<WindowBox>& shape, int x, int y) {
  for (const auto& r : shape)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

TEST(ShellOverlay, WithoutACompositorItCoversNothingWhileIdleAndOnlyTheCapsuleWhileListening) {
  RUN_IN_SESSION();
  SignedIn app;
  ASSERT_TRUE(app.ready());
  XProbe x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(app.start());
  std::optional<Window> pill;
  ASSERT_TRUE(eventually([&] { return (pill = x.find_role("pill")).has_value(); }));

  // Idle: nothing on the screen (an unshaped window there is an opaque black box).
  EXPECT_FALSE(x.viewable(*pill));

  // Listening: shown, and shaped to the capsule, so no corner covers what lies below.
  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return x.viewable(*pill); }));
  const auto shape = x.bounding_rectangles(*pill);
  EXPECT_TRUE(covers(shape, 75, 22));
  EXPECT_TRUE(covers(shape, 9 + 17, 5)) << "the capsule's top edge";
  EXPECT_TRUE(covers(shape, 9, 22)) << "the capsule's left end";
  for (auto [cx, cy] : {std::pair{0, 0}, {149, 0}, {0, 43}, {149, 43}, {9, 5}, {140, 38}, {75, 2}, {2, 22}})
    EXPECT_FALSE(covers(shape, cx, cy)) << "covers " << cx << "," << cy;
  EXPECT_EQ(x.input_rectangles(*pill), 0) << "the overlay catches clicks";

  // Done: gone again.
  ASSERT_TRUE(app.release());
  EXPECT_TRUE(eventually([&] { return !x.viewable(*pill); })) << app.program->output();

  // A compositor starts: the overlay is always there, unshaped and transparent; it ends: back to
  // showing only a state.
  ASSERT_TRUE(x.pretend_compositor(true));
  EXPECT_TRUE(eventually([&] { return x.viewable(*pill); }));
  EXPECT_TRUE(eventually([&] { return covers(x.bounding_rectangles(*pill), 0, 0); }));
  ASSERT_TRUE(x.pretend_compositor(false));
  EXPECT_TRUE(eventually([&] { return !x.viewable(*pill); }));
}

}  // namespace
}  // namespace orvale::testing
