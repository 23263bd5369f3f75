/*
 * Drives the engine's recording control through scripted shortcut events and direct
 * start_dictation and stop_recording calls on an EngineRig. The rig's fake clock decides when a
 * release or second press cancels rather than stops. The fake audio device records which
 * microphones started and which tones played. Each recording's shared cancel flag and the
 * recording slot show what is left running. The tests also cover paste-last from the history,
 * sign-in and microphone refusals, the microphone test slot, Escape registration and output
 * muting. These all share the state in rig.state and the process-wide muted_by_us marker.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/api/device_token.h"
#include "core/audio/output_muting.h"
#include "core/store/history_rows.h"
#include "engine_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::EngineRig;
using testing::status;

constexpr const char* kDictate = "CapsLock";
constexpr const char* kRewrite = "CommandOrControl+Alt+Space";
constexpr const char* kPasteLast = "CommandOrControl+Alt+V";
constexpr const char* kEscape = "Escape";

// The first tone of a played sound: 660 Hz starts, 880 Hz stops, 440 Hz cancels (16 kHz mono).
std::string sound_kind(const fakes::PlayedSound& sound) {
  // 1440 samples at 16 kHz is 0.09 s. A 660 Hz start tone has about 59 cycles there, so about 118
  // sign changes, and 118 / 2 / 0.09 gives about 656 Hz.
  const std::size_t tone = 1440;  // 0.09 s
  int crossings = 0;
  // Counting stops at the shorter of the tone and the sound, so a sound with fewer than 1440
  // samples reads as a lower rate.
  for (std::size_t i = 1; i < tone && i < sound.samples.size(); ++i)
    if ((sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
  const double hz = crossings / 2.0 / 0.09;
  // Each threshold sits midway between two tones: 550 between 440 and 660, and 770 between 660 and
  // 880.
  if (hz < 550) return "cancel";
  if (hz < 770) return "start";
  return "stop";
}

// One scripted shortcut event: the key text, whether it is pressed or released, and how far the
// fake clock moves first.
struct Step {
  const char* key;
  ShortcutState state;
  int after_ms = 0;  // clock advance before the event
};
Step press(const char* key, int after_ms = 0) { return {key, ShortcutState::pressed, after_ms}; }
Step release(const char* key, int after_ms = 0) { return {key, ShortcutState::released, after_ms}; }

// One scenario for run_rows: the hold_to_talk setting, the events in order, and what must hold
// after the last one.
struct Row {
  const char* name;
  bool hold;
  std::vector<Step> steps;
  std::optional<RecordingMode> active;  // the recording left running
  std::size_t starts;                   // microphones started
  bool cancelled;                       // the first recording's flag
  std::string stop_sound;               // "" when nothing was stopped
};

// Each row gets a fresh rig with a silent server and sounds on. A recording therefore stays in the
// slot until a shortcut ends it, and each start, stop or cancel plays one tone. With meeting_first
// a meeting is started before the steps, and its cancel flag is the one checked.
void run_rows(const std::vector<Row>& rows, bool meeting_first = false) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.keep_server_silent();
    rig.settings([&](Settings& s) {
      s.hold_to_talk = row.hold;
      s.sounds = true;
    });
    // The flag is the shared pointer of the first recording seen. Holding it lets the check read
    // the cancel state after the slot has been emptied.
    std::shared_ptr<std::atomic<bool>> flag;
    if (meeting_first) {
      ASSERT_TRUE(start_dictation(rig.app, RecordingMode::meeting));
      flag = rig.cancel_flag();
    }
    for (const auto& step : row.steps) {
      rig.clock.advance(std::chrono::milliseconds(step.after_ms));
      rig.shortcuts.fire(step.key, step.state);
      // The flag is taken only until a recording has appeared. A later recording in the same row
      // never replaces it, so the cancelled column always means the first recording.
      if (!flag) flag = rig.cancel_flag();
    }
    EXPECT_EQ(rig.active_mode(), row.active);
    EXPECT_EQ(rig.audio->started_inputs().size(), row.starts);
    if (flag) {
      EXPECT_EQ(flag->load(), row.cancelled);
    }
    // One tone per started microphone, plus one when something was stopped or cancelled. For
    // "release stops" that is 1 + 1 = 2 sounds.
    const std::size_t sounds = row.starts + (row.stop_sound.empty() ? 0 : 1);
    // Tones are played asynchronously, so the test waits for the expected count before it takes
    // the list. The exact size check then catches any extra tone.
    ASSERT_TRUE(rig.audio->wait_for_played(sounds));
    auto played = rig.audio->played();
    ASSERT_EQ(played.size(), sounds);
    // Kinds are checked only when something ended. The start tones must match the starts, and
    // exactly one tone of the stop or cancel kind must appear.
    if (!row.stop_sound.empty()) {
      std::vector<std::string> kinds;
      for (const auto& p : played) kinds.push_back(sound_kind(p));
      EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "start"), static_cast<long>(row.starts));
      EXPECT_EQ(std::count(kinds.begin(), kinds.end(), row.stop_sound), 1);
    }
  }
}

// In hold mode a press starts a recording and that shortcut's release ends it. A release 299 ms
// after the press flags the recording cancelled but still plays the stop tone, while 300 ms keeps
// it. Events of the other shortcut, repeated presses and an Escape release leave the running
// recording alone. An unbound key such as F9 acts as the dictation key.
TEST(ShortcutEvents, HoldToTalk) {
  run_rows({
      {"press starts", true, {press(kDictate)}, RecordingMode::dictation, 1, false, ""},
      {"held key repeats are ignored", true, {press(kDictate), press(kDictate, 400)}, RecordingMode::dictation, 1, false, ""},
      {"release stops", true, {press(kDictate), release(kDictate, 400)}, std::nullopt, 1, false, "stop"},
      {"release at 299 ms cancels with the stop tones", true, {press(kDictate), release(kDictate, 299)}, std::nullopt, 1, true, "stop"},
      {"release at 300 ms keeps it", true, {press(kDictate), release(kDictate, 300)}, std::nullopt, 1, false, "stop"},
      {"release without a recording", true, {release(kDictate)}, std::nullopt, 0, false, ""},
      {"rewrite release leaves a dictation", true, {press(kDictate), release(kRewrite, 400)}, RecordingMode::dictation, 1, false, ""},
      {"rewrite press leaves a dictation", true, {press(kDictate), press(kRewrite, 400)}, RecordingMode::dictation, 1, false, ""},
      {"rewrite press starts a transform", true, {press(kRewrite)}, RecordingMode::transform, 1, false, ""},
      {"rewrite release stops its transform", true, {press(kRewrite), release(kRewrite, 400)}, std::nullopt, 1, false, "stop"},
      {"dictation release leaves a transform", true, {press(kRewrite), release(kDictate, 400)}, RecordingMode::transform, 1, false, ""},
      {"any other key counts as dictation", true, {press("F9"), release("F9", 400)}, std::nullopt, 1, false, "stop"},
      {"Escape cancels", true, {press(kDictate), press(kEscape, 400)}, std::nullopt, 1, true, "cancel"},
      {"Escape release does nothing", true, {press(kDictate), release(kEscape, 400)}, RecordingMode::dictation, 1, false, ""},
  });
}

// In toggle mode releases are ignored and a second press of the same shortcut ends the recording.
// The release fires without a clock advance, so the second press's after_ms is the time since the
// start: 499 ms cancels with the cancel tone, and 500 ms stops.
TEST(ShortcutEvents, Toggle) {
  run_rows({
      {"press starts, release ignored", false, {press(kDictate), release(kDictate, 100)}, RecordingMode::dictation, 1, false, ""},
      {"second press at 499 ms cancels", false, {press(kDictate), release(kDictate), press(kDictate, 499)}, std::nullopt, 1, true, "cancel"},
      {"second press at 500 ms stops", false, {press(kDictate), release(kDictate), press(kDictate, 500)}, std::nullopt, 1, false, "stop"},
      {"rewrite press leaves a dictation", false, {press(kDictate), press(kRewrite, 600)}, RecordingMode::dictation, 1, false, ""},
      {"dictation press leaves a transform", false, {press(kRewrite), press(kDictate, 600)}, RecordingMode::transform, 1, false, ""},
      {"second rewrite press stops it", false, {press(kRewrite), release(kRewrite), press(kRewrite, 600)}, std::nullopt, 1, false, "stop"},
      {"Escape cancels", false, {press(kDictate), press(kEscape, 600)}, std::nullopt, 1, true, "cancel"},
  });
}

TEST(ShortcutEvents, MeetingsAreUntouchedByShortcuts) {
  // Every event is 600 ms after the last, past both the 300 ms hold limit and the 500 ms toggle
  // limit. A running meeting with one start and no stop tone can therefore come only from
  // shortcuts ignoring meetings.
  const std::vector<Step> all = {press(kDictate, 600), release(kDictate, 600), press(kDictate, 600),
                                 press(kRewrite, 600), release(kRewrite, 600), press(kRewrite, 600)};
  run_rows({{"hold", true, all, RecordingMode::meeting, 1, false, ""},
            {"toggle", false, all, RecordingMode::meeting, 1, false, ""}},
           true);
}

// With "capslock" as the rewrite shortcut, both bindings name the dictation key in different case,
// and the press starts a transform.
TEST(ShortcutEvents, SameKeyForBothShortcutsCountsAsRewrite) {
  EngineRig rig;
  rig.keep_server_silent();
  rig.settings([](Settings& s) { s.transform_shortcut = "capslock"; });
  rig.press(kDictate);
  EXPECT_EQ(rig.active_mode(), RecordingMode::transform);
}

TEST(ShortcutEvents, PasteLastPastesTheNewestDictationAndNeverRecords) {
  EngineRig rig;
  rig.settings([](Settings& s) { s.paste_last_shortcut = "CapsLock"; });
  rig.press(kDictate);  // nothing in the history yet
  // Two rows share the first time, then each clock step makes the next row newer. The newest
  // dictation is "newest words", while the newest row of all is a transform.
  ASSERT_TRUE(insert_history(rig.state, "dictation", "older words", "older", "", "other", 1, rig.clock).ok());
  ASSERT_TRUE(insert_history(rig.state, "transform", "a rewrite", "raw", "", "other", 0, rig.clock).ok());
  rig.clock.advance(10ms);
  ASSERT_TRUE(insert_history(rig.state, "dictation", "newest words", "newest", "", "other", 1, rig.clock).ok());
  rig.clock.advance(10ms);
  ASSERT_TRUE(insert_history(rig.state, "transform", "a later rewrite", "raw", "", "other", 0, rig.clock).ok());
  // The release sends no keys, even though the history now has rows. Paste-last acts on a press
  // only.
  rig.release(kDictate);
  EXPECT_TRUE(rig.keys.sent().empty());

  rig.clipboard.put("mine");
  std::optional<std::string> pasted;
  // The hook reads the clipboard when the paste key is sent. This shows what was placed there
  // before the user's "mine" was put back.
  rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });
  rig.press(kDictate);
  // Paste-last finishes asynchronously, so the test waits for its status event before it checks
  // the clipboard and the history choice.
  ASSERT_TRUE(rig.events.wait_for([](const fakes::Event& e) { return e.name == "status"; }));
  EXPECT_EQ(pasted, "newest words");
  EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("done", "")});
  EXPECT_EQ(rig.clipboard.content(), "mine");
  EXPECT_TRUE(rig.audio->started_inputs().empty());
}

// The update restart waits for these: counted from the start, with the recording in the slot,
// until the task has ended, well after the recording stopped.
TEST(StartDictation, ARecordingTaskCountsUntilItEnds) {
  EngineRig rig;
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
  // The task count is already 1 when start_dictation returns.
  EXPECT_EQ(rig.state.dictation_tasks.load(), 1);
  stop_recording(rig.app, RecordingMode::dictation, false);
  // The count must stay up past the stop. It is only checked for zero after the task's idle status
  // and after the runtime has drained.
  ASSERT_TRUE(rig.tasks_ended(1));
  EXPECT_TRUE(rig.runtime.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(rig.state.dictation_tasks.load(), 0);
}

TEST(ShortcutEvents, PasteLastWithAnUnreadableHistoryDoesNothing) {
  EngineRig rig;
  ASSERT_TRUE(insert_history(rig.state, "dictation", "again", "again", "", "other", 1, rig.clock).ok());
  // Dropping the database handle makes the history lookup fail. A press and release must then send
  // no keys or events and start no recording.
  rig.state.db.lock()->reset();  // the history cannot be read
  rig.press(kPasteLast);
  rig.release(kPasteLast);
  EXPECT_TRUE(rig.runtime.wait_idle(std::chrono::seconds(10)));
  EXPECT_TRUE(rig.keys.sent().empty());
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_FALSE(rig.active_mode());
  EXPECT_TRUE(rig.audio->started_inputs().empty());
}

// Paste-last during a dictation sends one paste and reports done, and the dictation stays in the
// slot.
TEST(ShortcutEvents, PasteLastWhileRecordingLeavesTheRecordingRunning) {
  EngineRig rig;
  ASSERT_TRUE(insert_history(rig.state, "dictation", "again", "again", "", "other", 1, rig.clock).ok());
  rig.press(kDictate);
  rig.press(kPasteLast);
  ASSERT_TRUE(rig.events.wait_for([](const fakes::Event& e) { return e.payload == status("done", ""); }));
  EXPECT_EQ(rig.keys.sent(), std::vector<std::string>{"paste"});
  EXPECT_EQ(rig.active_mode(), RecordingMode::dictation);
}

// Three refusals: a second start while one records, a start with no device token, and a start
// whose microphone fails. Only the missing token shows the main window and sends signed_out. No
// refusal registers Escape, and the refused second start leaves the first recording in place.
TEST(StartDictation, Refusals) {
  {
    EngineRig rig;
    ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
    auto again = start_dictation(rig.app, RecordingMode::meeting);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.message(), "A recording is already running.");
    EXPECT_EQ(rig.active_mode(), RecordingMode::dictation);
  }
  {
    EngineRig rig;
    clear_device_token(rig.keychain);
    auto refused = start_dictation(rig.app, RecordingMode::dictation);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Not signed in.");
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("signed_out", "Sign in to start dictating.")});
    EXPECT_EQ(rig.windows.shown, 1);
    EXPECT_TRUE(rig.audio->started_inputs().empty());
    EXPECT_TRUE(rig.shortcuts.registered().empty());
  }
  {
    EngineRig rig;
    rig.audio->fail_start("Device busy");
    auto refused = start_dictation(rig.app, RecordingMode::dictation);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Device busy");
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("error", "Device busy")});
    EXPECT_FALSE(rig.active_mode());
    EXPECT_TRUE(rig.shortcuts.registered().empty());
  }
}

// The running microphone test is taken out of its slot and its channel is closed, then the
// dictation opens the microphone. That makes two starts: the test's and the dictation's.
TEST(StartDictation, EndsTheMicrophoneTestFirst) {
  EngineRig rig;
  auto test_audio = std::make_shared<AudioChannel>();
  auto test = start_capture(rig.audio, "", test_audio);
  ASSERT_TRUE(test);
  *rig.state.mic_test.lock() = std::move(*test);
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
  EXPECT_FALSE(rig.state.mic_test.lock()->has_value());
  EXPECT_TRUE(test_audio->closed());
  EXPECT_EQ(rig.audio->started_inputs().size(), 2u);
}

// The sign-in check comes before the microphone test is ended; a microphone that will not
// start finds the test already ended.
TEST(StartDictation, ARefusalLeavesOrEndsTheMicrophoneTest) {
  struct Row {
    const char* name;
    bool signed_in;
    const char* mic_error;
    bool test_goes_on;
  };
  for (const auto& row : std::vector<Row>{{"not signed in", false, "", true}, {"microphone fails", true, "Device busy", false}}) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    if (!row.signed_in) clear_device_token(rig.keychain);
    auto test_audio = std::make_shared<AudioChannel>();
    auto test = start_capture(rig.audio, "", test_audio);
    ASSERT_TRUE(test);
    *rig.state.mic_test.lock() = std::move(*test);
    if (*row.mic_error) rig.audio->fail_start(row.mic_error);

    EXPECT_FALSE(start_dictation(rig.app, RecordingMode::dictation));
    // Only the sign-in refusal keeps the test. On a microphone failure the test was already ended,
    // so the input is not running and the test channel is closed.
    EXPECT_EQ(rig.state.mic_test.lock()->has_value(), row.test_goes_on);
    EXPECT_EQ(rig.audio->input_running(), row.test_goes_on);
    EXPECT_EQ(test_audio->closed(), !row.test_goes_on);
    EXPECT_FALSE(rig.active_mode());
  }
}

// Each mode sends "listening" with its own message. Dictation and transform register Escape and a
// meeting registers nothing. Only a dictation looks at the front window, once.
TEST(StartDictation, WhatEachModeAnnouncesAndRegisters) {
  struct ModeRow {
    RecordingMode mode;
    std::string message;
    bool escape;
    int window_looks;
  };
  for (const auto& row : std::vector<ModeRow>{{RecordingMode::dictation, "", true, 1},
                                              {RecordingMode::transform, "transform", true, 0},
                                              {RecordingMode::meeting, "meeting", false, 0}}) {
    SCOPED_TRACE(row.message);
    EngineRig rig;
    rig.keep_server_silent();
    rig.front_window.set(FrontWindowInfo{"Thunderbird", "Inbox", "", 42, 800, 600});
    ASSERT_TRUE(start_dictation(rig.app, row.mode));
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{status("listening", row.message)});
    EXPECT_EQ(rig.shortcuts.registered(), row.escape ? std::vector<std::string>{"Escape"} : std::vector<std::string>{});
    EXPECT_EQ(rig.front_window.looks(), row.window_looks);
  }
}

// stop_recording always sends the Escape unregister and gives back an output the app muted. It
// does so with nothing to stop, and when the mode it names is not the one running.
TEST(StopRecording, AlwaysUnregistersEscapeAndRestoresTheOutput) {
  EngineRig rig;
  const auto escape = std::to_string(*rig.shortcuts.parse("Escape"));
  *muted_by_us().lock() = fakes::kFakeOutput;
  stop_recording(rig.app, std::nullopt, false);  // nothing to stop
  EXPECT_EQ(rig.shortcuts.calls(), std::vector<std::string>{"unregister " + escape});
  EXPECT_EQ(rig.output_mute.commands(), std::vector<std::string>{"unmute"});
  EXPECT_FALSE(*muted_by_us().lock());

  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::meeting));
  rig.shortcuts.clear_calls();
  // Naming a different mode leaves the meeting in the slot, but Escape is still unregistered.
  stop_recording(rig.app, RecordingMode::dictation, false);  // another mode: the meeting goes on
  EXPECT_EQ(rig.active_mode(), RecordingMode::meeting);
  EXPECT_EQ(rig.shortcuts.calls(), std::vector<std::string>{"unregister " + escape});
  stop_recording(rig.app, RecordingMode::meeting, false);
  EXPECT_FALSE(rig.active_mode());
}

// meeting_stop while a dictation records: the dictation goes on, without its Escape and with the
// output given back.
TEST(StopRecording, AnotherModesStopCostsTheDictationItsEscapeAndItsMute) {
  EngineRig rig;
  rig.settings([](Settings& s) { s.mute_while_dictating = true; });
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
  // Muting runs in the background. The test waits until check and mute were both sent and the
  // marker is set, so the later unmute cannot land before them.
  ASSERT_TRUE(testing::eventually([&] { return rig.output_mute.commands().size() == 2 && *muted_by_us().lock(); }));
  stop_recording(rig.app, RecordingMode::meeting, false);
  EXPECT_EQ(rig.active_mode(), RecordingMode::dictation);
  EXPECT_TRUE(rig.audio->input_running());
  EXPECT_TRUE(rig.shortcuts.registered().empty());
  EXPECT_EQ(rig.output_mute.commands(), (std::vector<std::string>{"check", "mute", "unmute"}));
  EXPECT_FALSE(*muted_by_us().lock());
  // Another mode's stop does not mark the dictation cancelled.
  EXPECT_FALSE(rig.cancel_flag()->load());
}

TEST(StopRecording, AMeetingStoppedAtOnceIsNotCancelled) {
  EngineRig rig;
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::meeting));
  auto flag = rig.cancel_flag();
  // No time limit applies to a direct stop with false: a meeting that ran for no time is not
  // flagged cancelled.
  stop_recording(rig.app, RecordingMode::meeting, false);
  EXPECT_FALSE(flag->load());
}

TEST(StopRecording, TheCaptureEndsWithEverySampleForwarded) {
  EngineRig rig;
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
  rig.clock.advance(1s);
  // 16000 samples of 16-bit mono is one second at the rig's 16 kHz input. They are delivered just
  // before the stop, so the stop must pass them on before the capture ends.
  ASSERT_TRUE(rig.audio->deliver(fakes::sample_bytes(std::vector<std::int16_t>(16000, 500))));
  stop_recording(rig.app, RecordingMode::dictation, false);
  EXPECT_FALSE(rig.audio->input_running());
  // A second of audio reached the task, which queues it for the unreachable server.
  ASSERT_TRUE(testing::eventually([&] { return rig.count(status("offline", "saved")) == 1; }));
}

// With mute_while_dictating on, a dictation or transform sends check, mute and unmute around the
// recording, and a meeting sends no command. The marker is clear in every case afterwards.
TEST(OutputMute, WhileADictationOrTransformRecords) {
  struct MuteRow {
    RecordingMode mode;
    std::vector<std::string> commands;
  };
  for (const auto& row : std::vector<MuteRow>{{RecordingMode::dictation, {"check", "mute", "unmute"}},
                                              {RecordingMode::transform, {"check", "mute", "unmute"}},
                                              {RecordingMode::meeting, {}}}) {
    EngineRig rig;
    rig.keep_server_silent();
    rig.settings([](Settings& s) { s.mute_while_dictating = true; });
    ASSERT_TRUE(start_dictation(rig.app, row.mode));
    if (!row.commands.empty()) {
      // The wait keeps stop_recording from running before the background check and mute have been
      // sent.
      ASSERT_TRUE(testing::eventually([&] { return rig.output_mute.commands().size() == 2; }));
    }
    stop_recording(rig.app, row.mode, false);
    EXPECT_EQ(rig.output_mute.commands(), row.commands);
    EXPECT_FALSE(*muted_by_us().lock());
  }
}

}  // namespace
}  // namespace orvale
