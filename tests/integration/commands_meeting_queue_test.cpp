// The meeting and queue commands against the real engine: a meeting recorded through the
// recording control from the fake microphone, transcribed by the speech stand-in or queued when
// the server cannot be reached; the queue listed, deleted from and recovered through the commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/api/device_token.h"
#include "core/engine/offline_queue.h"
#include "dictation_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::DictationRig;
using testing::Files;
using testing::invoke;
using testing::json_reply;
using testing::status;

// Each test builds its own DictationRig, so recordings, events, history rows and the pending
// folder all start empty.
class MeetingCommandsTest : public ::testing::Test {
 protected:
  // Lets held server replies go and waits until the recording's task and everything it started
  // have ended.
  void settle() {
    // Held server replies are let go first, because a task still waiting on one would keep the
    // engine busy until the 120-second wait gives up.
    rig.server.server.release();
    ASSERT_TRUE(rig.runtime.wait_idle(120s)) << "the engine's tasks did not end";
  }
  // False when no recording exists, whatever mode is asked for; otherwise true only if the running
  // recording has that mode.
  bool recording(RecordingMode mode) {
    auto slot = rig.state.recording.lock();
    return *slot && (*slot)->mode == mode;
  }
  // The whole payload is compared, so both the state and its detail must match, for up to 60
  // seconds.
  bool waited_for_status(const Json& wanted) {
    return rig.events.wait_for([&](const fakes::Event& e) { return e.name == "status" && e.payload == wanted; }, 60s);
  }
  // Records a meeting of `seconds` through the two commands, with the server out of reach.
  void record_offline_meeting(double seconds) {
    const ApiEndpoint reachable = rig.app.api;
    // Same client, but a base address on a port nothing listens on, so the session request fails
    // and the engine queues the recording.
    rig.app.api = ApiEndpoint{rig.server.client, testing::unreachable_base_url()};
    ASSERT_EQ(invoke(rig.app, "meeting_start").text(), "null");
    rig.speak(seconds);
    ASSERT_EQ(invoke(rig.app, "meeting_stop").text(), "null");
    // "offline"/"saved" marks the meeting as written to the queue; settling before it could end
    // the wait too early.
    ASSERT_TRUE(waited_for_status(status("offline", "saved")));
    settle();
    rig.app.api = reachable;
  }
  // Sorted so the comparison does not depend on the order the directory is read in.
  std::vector<std::string> pending_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path() / "pending"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  DictationRig rig;
};

TEST_F(MeetingCommandsTest, StartAndStopRecordTranscribeAndStoreAMeeting) {
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("we agreed on the plan"));

  // "null" is a command's answer when it succeeds without a value.
  EXPECT_EQ(invoke(rig.app, "meeting_start").text(), "null");
  EXPECT_TRUE(recording(RecordingMode::meeting));
  EXPECT_TRUE(rig.audio->input_running());
  rig.speak(1.5);
  EXPECT_EQ(invoke(rig.app, "meeting_stop").text(), "null");
  // The recording slot is cleared as soon as the stop returns, before the transcription has ended.
  EXPECT_FALSE(rig.state.recording.lock()->has_value());
  settle();

  EXPECT_EQ(rig.statuses(), (std::vector<Json>{status("listening", "meeting"), status("transcribing", ""),
                                               status("done", "meeting")}));
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "meeting");
  EXPECT_EQ(rows[0].text, "we agreed on the plan");
  // A meeting row carries no application name.
  EXPECT_EQ(rows[0].app, "");
  EXPECT_EQ(rows[0].seconds, 1.5);
  EXPECT_FALSE(rows[0].failed);
  // Every sample recorded reached the speech service and the kept recording.
  ASSERT_EQ(rig.stt.connections().size(), 1u);
  // 1.5 seconds of speech arrive as 48,000 bytes, or 32,000 bytes a second; the queue test below
  // expects 32,000 for its 1.0-second meeting.
  EXPECT_EQ(rig.stt.connections()[0].audio_bytes().size(), 48'000u);
  EXPECT_EQ(rig.files(), (Files{0, 0, 1}));
  EXPECT_EQ(invoke(rig.app, "pending_list").text(), "[]");
  EXPECT_TRUE(rig.keys.sent().empty());  // a meeting is never pasted
}

// With nothing recording, the stop still answers "null" but emits no event, opens no input, writes
// no row and sends no request.
TEST_F(MeetingCommandsTest, StopWithoutAMeetingDoesNothing) {
  EXPECT_EQ(invoke(rig.app, "meeting_stop").text(), "null");
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_TRUE(rig.audio->started_inputs().empty());
  EXPECT_TRUE(rig.history().empty());
  EXPECT_TRUE(rig.server.server.requests().empty());
}

// The stop still takes the temporary Escape key away, as every stop does.
TEST_F(MeetingCommandsTest, StopLeavesADictationRunning) {
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("still dictating"));
  ASSERT_TRUE(start_dictation(rig.app, RecordingMode::dictation));
  // Starting a dictation registers Escape as its only shortcut.
  EXPECT_EQ(rig.shortcuts.registered(), std::vector<std::string>{"Escape"});
  rig.speak(0.5);

  EXPECT_EQ(invoke(rig.app, "meeting_stop").text(), "null");
  // A meeting stop does not end a dictation: its mode and the microphone are unchanged.
  EXPECT_TRUE(recording(RecordingMode::dictation));
  EXPECT_TRUE(rig.audio->input_running());
  EXPECT_TRUE(rig.shortcuts.registered().empty());
  rig.speak(0.5);  // the microphone still feeds the dictation

  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::dictation, false);
  settle();
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].text, "still dictating");
  // 1.0 is the half second spoken before the meeting stop plus the half second after it, so no
  // audio was lost in between.
  EXPECT_EQ(rows[0].seconds, 1.0);
  EXPECT_EQ(rig.statuses().back(), status("done", ""));
}

TEST_F(MeetingCommandsTest, SecondStartIsRefusedAndTheFirstMeetingGoesOn) {
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("the first meeting"));
  ASSERT_EQ(invoke(rig.app, "meeting_start").text(), "null");
  rig.speak(0.5);

  // The second start is refused with this text, and only one input was ever started.
  EXPECT_EQ(invoke(rig.app, "meeting_start").text(), "error: A recording is already running.");
  EXPECT_TRUE(recording(RecordingMode::meeting));
  EXPECT_EQ(rig.audio->started_inputs().size(), 1u);
  rig.speak(0.5);

  ASSERT_EQ(invoke(rig.app, "meeting_stop").text(), "null");
  settle();
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "the first meeting");
  // 1.0 is 0.5 before and 0.5 after the refused start, so the refusal did not cut the first
  // meeting.
  EXPECT_EQ(rows[0].seconds, 1.0);
  EXPECT_EQ(rig.statuses().front(), status("listening", "meeting"));
  EXPECT_EQ(rig.statuses().back(), status("done", "meeting"));
  EXPECT_EQ(rig.stt.connections().size(), 1u);
}

TEST_F(MeetingCommandsTest, StartRefusals) {
  // Without a device token the start is refused first: a signed_out status and the window shown
  // once.
  clear_device_token(rig.keychain);
  EXPECT_EQ(invoke(rig.app, "meeting_start").text(), "error: Not signed in.");
  EXPECT_EQ(rig.statuses(), std::vector<Json>{status("signed_out", "Sign in to start dictating.")});
  EXPECT_EQ(rig.windows.shown.load(), 1);

  rig.sign_in();
  // Once signed in, a microphone that fails to start gives an error status carrying the command's
  // own message, and no request reaches the server.
  rig.audio->fail_start("device busy");
  auto refused = invoke(rig.app, "meeting_start");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.answer->message().empty());
  EXPECT_EQ(rig.statuses().back(), status("error", refused.answer->message()));
  EXPECT_FALSE(rig.state.recording.lock()->has_value());
  EXPECT_TRUE(rig.server.server.requests().empty());
}

// The queue as the page sees it: what an offline meeting and an offline dictation leave behind,
// listed oldest first in the shape the page reads, one deleted, the other recovered.
TEST_F(MeetingCommandsTest, OfflineRecordingsAreListedDeletedAndRecovered) {
  record_offline_meeting(1.0);
  EXPECT_EQ(rig.statuses(), (std::vector<Json>{status("listening", "meeting"), status("offline", "meeting"),
                                               status("offline", "saved")}));

  // Moves the clock on so the dictation's created time is later than the meeting's, which the
  // listing's order is checked against.
  rig.clock.advance(5s);
  rig.app.api = ApiEndpoint{rig.server.client, testing::unreachable_base_url()};
  // The quotes in the application name check that the listing escapes them.
  rig.begin(RecordingMode::dictation, "Editor \"beta\"", "work");
  rig.speak(0.75);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::dictation, false);
  rig.finish();
  rig.app.api = rig.server.endpoint;

  // Files a listing skips: unreadable records, another extension, a record without its fields.
  const auto pending = rig.dir.path() / "pending";
  std::ofstream(pending / "junk.json") << "{not json";
  std::ofstream(pending / "upper.JSON") << R"({"id":"9","kind":"meeting","created":1,"app":"","category":"other","seconds":1})";
  std::ofstream(pending / "short.json") << R"(["9","meeting",1,"",""])";

  auto listed = invoke(rig.app, "pending_list");
  ASSERT_TRUE(listed.ok()) << listed.text();
  const Json items = listed.json();
  // Only the two real records are listed; the three odd files are skipped.
  ASSERT_EQ(items.size(), 2u) << listed.text();
  const std::string meeting_id = items[0]["id"].get<std::string>();
  const std::string dictation_id = items[1]["id"].get<std::string>();
  const auto meeting_created = items[0]["created"].get<std::int64_t>();
  const auto dictation_created = items[1]["created"].get<std::int64_t>();
  EXPECT_LT(meeting_created, dictation_created);
  // Keys in their declared order, the id as text, whole seconds with their fraction part.
  EXPECT_EQ(listed.text(),
            "[{\"id\":\"" + meeting_id + "\",\"kind\":\"meeting\",\"created\":" + std::to_string(meeting_created) +
                ",\"app\":\"\",\"category\":\"other\",\"seconds\":1.0},"
                "{\"id\":\"" + dictation_id + "\",\"kind\":\"dictation\",\"created\":" +
                std::to_string(dictation_created) +
                ",\"app\":\"Editor \\\"beta\\\"\",\"category\":\"work\",\"seconds\":0.75}]");
  // Each queued recording is a pair named by its id: the audio as .pcm and its record as .json.
  for (const auto& id : {meeting_id, dictation_id}) {
    EXPECT_TRUE(std::filesystem::exists(pending / (id + ".pcm"))) << id;
    EXPECT_TRUE(std::filesystem::exists(pending / (id + ".json"))) << id;
  }

  // Deleting removes both files of the pair and answers "null".
  EXPECT_EQ(invoke(rig.app, "pending_delete", {{"id", dictation_id}}).text(), "null");
  EXPECT_FALSE(std::filesystem::exists(pending / (dictation_id + ".pcm")));
  EXPECT_FALSE(std::filesystem::exists(pending / (dictation_id + ".json")));
  EXPECT_EQ(invoke(rig.app, "pending_list").json().size(), 1u);

  rig.events.clear();
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("recovered minutes"));
  // The retry answers "null" at once; the work goes on in the background until the held replies
  // are released.
  EXPECT_EQ(invoke(rig.app, "pending_retry").text(), "null");
  rig.server.server.release();
  ASSERT_TRUE(waited_for_status(status("done", "recovered")));
  settle();

  EXPECT_EQ(invoke(rig.app, "pending_list").text(), "[]");
  // Only the three skipped files remain: the retry removed the meeting's pair and left alone what
  // the listing ignores.
  EXPECT_EQ(pending_files(), (std::vector<std::string>{"junk.json", "short.json", "upper.JSON"}));
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "meeting");
  EXPECT_EQ(rows[0].text, "recovered minutes");
  EXPECT_EQ(rows[0].seconds, 1.0);
  // The events were cleared before the retry, so this counts one change to the queue from the
  // retry alone.
  EXPECT_EQ(rig.count("pending-changed"), 1u);
  // 1.0 second at 32,000 bytes a second: the whole queued recording was sent again.
  EXPECT_EQ(rig.stt.connections().back().audio_bytes().size(), 32'000u);
}

}  // namespace
}  // namespace orvale
