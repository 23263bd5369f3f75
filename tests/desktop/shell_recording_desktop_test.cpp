// What a recording leaves on the desktop, through the real program signed in against the
// stand-ins: the output's mute after the program was killed or told to end mid-recording, and
// the overlay on a display without a compositor (the session's plain window manager composites
// nothing).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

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
  // `answer` empty: the speech service recognises what it hears; else it answers with `answer`.
  explicit SignedIn(const std::string& answer = "") : standins(session_home(), answer) {}

  PulseServer pulse;
  RoadStandins standins;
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

// Whether the process handles `signal` itself, or ignores it, by /proc/<pid>/status.
bool signal_bit(pid_t pid, const char* field, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(std::string(field) + ":")) continue;
    return (std::stoull(line.substr(line.find_first_not_of(" \t", line.find(':') + 1)), nullptr, 16) >>
            (signal - 1)) & 1;
  }
  return false;
}
bool catches(pid_t pid, int signal) { return signal_bit(pid, "SigCgt", signal); }
bool ignores(pid_t pid, int signal) { return signal_bit(pid, "SigIgn", signal); }

// The recording's queue file, once it holds more than a second of audio.
bool queued_a_second() {
  for (const auto& file : queued_files())
    if (file.extension() == ".pcm" && std::filesystem::file_size(file) > 32'000) return true;
  return false;
}

// The sound server hangs while a dictation ends, so the unmute of its stop is lost: the output
// stays the program's to give back, and the next dictation's stop does, instead of taking the
// program's own mute for the user's and keeping it.
TEST(ShellMuteRecovery, AnUnmuteLostToAHungServerIsGivenBackByTheNextDictation) {
  RUN_IN_SESSION();
  SignedIn app("Words.");
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.start());

  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(app.pulse); }, 30s)) << "the output was never muted";
  ASSERT_TRUE(eventually(queued_a_second, 30s)) << app.program->output();
  app.pulse.pause();
  ASSERT_TRUE(app.release());
  // The dictation ends; its stop has given up on the unmute by then.
  ASSERT_TRUE(eventually([] { return history_rows().size() == 1; }, 60s)) << app.program->output();
  app.pulse.resume();
  ASSERT_TRUE(speakers_muted(app.pulse));
  EXPECT_TRUE(std::filesystem::exists(mute_record()));

  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually(queued_a_second, 30s)) << app.program->output();
  ASSERT_TRUE(app.release());
  ASSERT_TRUE(eventually([] { return history_rows().size() == 2; }, 60s)) << app.program->output();
  EXPECT_TRUE(eventually([&] { return !speakers_muted(app.pulse); })) << "the output stayed muted";
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
}

struct EndSignal {
  const char* name;
  int signal;
};

void PrintTo(const EndSignal& row, std::ostream* out) { *out << row.name; }

class ShellEndSignal : public ::testing::TestWithParam<EndSignal> {};

// A log-out, a service manager's stop or a closed terminal while the output is muted for a
// recording: the program ends as its tray's quit does, the sound given back before anything
// starts it again; the recording waits in the queue for the next start.
TEST_P(ShellEndSignal, EndsLikeQuitGivingTheSoundBackAndKeepingTheRecording) {
  RUN_IN_SESSION();
  const std::string kQueued = "Words kept for later.";
  SignedIn app(kQueued);
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.start());
  ASSERT_FALSE(speakers_muted(app.pulse));

  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(app.pulse); }, 30s)) << "the output was never muted";
  ASSERT_TRUE(eventually(queued_a_second, 30s)) << app.program->output();
  ASSERT_EQ(kill(app.program->pid(), GetParam().signal), 0);
  EXPECT_EQ(app.program->wait_exit(30s), 0) << app.program->output();
  EXPECT_FALSE(speakers_muted(app.pulse)) << "the output stayed muted after the end";
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
  ASSERT_TRUE(app.release());

  ASSERT_TRUE(app.start());
  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return !(rows = history_rows()).empty(); }, 60s)) << app.program->output();
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].text, kQueued);
  EXPECT_TRUE(eventually([] { return queued_files().empty(); }, 10s));
  EXPECT_FALSE(speakers_muted(app.pulse));
}

INSTANTIATE_TEST_SUITE_P(Signals, ShellEndSignal,
                         ::testing::Values(EndSignal{"Term", SIGTERM}, EndSignal{"Hangup", SIGHUP},
                                           EndSignal{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started in the background by a script, interrupts are not the program's to take; and a second
// signal while the end waits on a hung sound server ends the program at once.
TEST(ShellEndSignals, AnIgnoredInterruptStaysIgnoredAndASecondSignalEndsAtOnce) {
  RUN_IN_SESSION();
  SignedIn app("Words.");
  ASSERT_TRUE(app.ready());
  // What a shell does for a command it starts with `&`; the program inherits it.
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
  const auto started = app.start();
  sigaction(SIGINT, &before, nullptr);
  ASSERT_TRUE(started);
  const pid_t pid = app.program->pid();
  EXPECT_TRUE(ignores(pid, SIGINT));
  EXPECT_FALSE(catches(pid, SIGINT));
  ASSERT_TRUE(catches(pid, SIGTERM));
  ASSERT_TRUE(catches(pid, SIGHUP));

  ASSERT_TRUE(app.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(app.pulse); }, 30s)) << "the output was never muted";
  // The unmute now waits for the server's time-out.
  app.pulse.pause();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // Taken: from now on the signals end the program as they do any other.
  ASSERT_TRUE(eventually([&] { return !catches(pid, SIGTERM) && !catches(pid, SIGHUP); }, 10s));
  EXPECT_FALSE(app.program->wait_exit(0ms)) << "ended before giving the sound back";
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(app.program->wait_exit(10s), -SIGHUP) << app.program->output();
  app.pulse.resume();
  ASSERT_TRUE(app.release());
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
