#include <gtest/gtest.h>

#include "core/util/file_io.h"
#include "session_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::final_text_script;
using testing::SttReceivedFrame;

// Adds nothing to SessionRig; it only gives the tests below their suite name.
class SessionDriverTest : public testing::SessionRig {};

TEST_F(SessionDriverTest, LimitsOfASession) {
  struct Row {
    std::uint64_t max_seconds;
    std::uint64_t limit;  // samples
  };
  // The rows expect max(maxSeconds − 5, 5) seconds at 16,000 samples a second: 0, 5 and 10 give
  // 80,000, 11 gives 96,000 and 65 gives 960,000.
  const std::vector<Row> rows = {{0, 80'000}, {5, 80'000}, {10, 80'000}, {11, 96'000}, {65, 960'000}};
  // Each row opens one speech connection and stt keeps them all, so this row's stream sits at this
  // running index.
  std::size_t connection = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE("maxSeconds " + std::to_string(row.max_seconds));
    new_recording();
    grant(row.max_seconds, 1);
    stt.push_script(final_text_script("ok"));
    // Each chunk is one second, so a limit of 80,000 gives 5 chunks and 7 are fed; the two extra
    // must never be streamed.
    const std::size_t chunks = row.limit / 16'000;
    feed(chunks + 2, 16'000);  // more than the limit is waiting
    // The writer counts the samples it stores, which must equal what went to the speech service.
    PendingWriter writer{"1", dir / (std::to_string(row.max_seconds) + ".pcm"), std::nullopt, 0, {}};
    writer.writer = std::move(BufferedFile::create(writer.path)).value();

    auto task = start(RecordingMode::dictation, true, &writer);
    auto run = finish(task);
    EXPECT_EQ(run.outcome, testing::text_outcome("ok"));
    EXPECT_EQ(samples_streamed(connection++), row.limit);
    EXPECT_EQ(writer.samples, row.limit);
    EXPECT_EQ(run.seconds, static_cast<double>(row.limit) / 16'000);
    // new_recording does not clear the stop list, so it grows by one per row.
    EXPECT_EQ(stopped().size(), static_cast<std::size_t>(&row - rows.data() + 1));
    EXPECT_EQ(transcribing(), 1u);
    EXPECT_EQ(audio->size(), 0u);  // what was left after the stop is dropped
  }
  // Every row used s-1 because grant queued one reply each time; the end request reports 5.0 for
  // 80,000 samples and 60.0 for 960,000.
  EXPECT_EQ(bodies("app/session/end"),
            (std::vector<std::string>{R"({"seconds":5.0,"sessionId":"s-1"})", R"({"seconds":5.0,"sessionId":"s-1"})",
                                      R"({"seconds":5.0,"sessionId":"s-1"})", R"({"seconds":6.0,"sessionId":"s-1"})",
                                      R"({"seconds":60.0,"sessionId":"s-1"})"}));
}

TEST_F(SessionDriverTest, LargestMaxSecondsNeverStops) {
  // Deriving the limit from the largest value must not wrap; the run ends only because the capture
  // is closed, with all 48,000 samples sent and no stop.
  grant(std::numeric_limits<std::uint64_t>::max(), 1);
  stt.push_script(final_text_script("all of it"));
  feed(3, 16'000);
  audio->close();
  auto task = start(RecordingMode::dictation, true);
  auto run = finish(task);
  EXPECT_EQ(run.outcome, testing::text_outcome("all of it"));
  EXPECT_EQ(samples_streamed(0), 48'000u);
  EXPECT_TRUE(stopped().empty());
}

TEST_F(SessionDriverTest, TheChunkThatCrossesTheLimitGoesOutWhole) {
  // maxSeconds 10 gives a 5 s limit of 80,000 samples; chunks of 30,000 reach 60,000 after two,
  // and the third passes the limit.
  grant(10, 1);
  stt.push_script(final_text_script("crossed"));
  feed(4, 30'000);
  PendingWriter writer{"1", dir / "1.pcm", std::nullopt, 0, {}};
  writer.writer = std::move(BufferedFile::create(writer.path)).value();
  auto task = start(RecordingMode::transform, true, &writer);
  auto run = finish(task);

  EXPECT_EQ(run.outcome, testing::text_outcome("crossed"));
  // The third chunk is sent in full rather than trimmed to 80,000, so 90,000 samples, 5.625 s, are
  // streamed and written.
  EXPECT_EQ(samples_streamed(0), 90'000u);
  EXPECT_EQ(writer.samples, 90'000u);
  EXPECT_EQ(run.seconds, 5.625);
  EXPECT_EQ(stopped(), std::vector<RecordingMode>{RecordingMode::transform});
  // The session request says dictation even in transform mode, and the end request rounds 5.625 up
  // to 6.0.
  EXPECT_EQ(bodies("app/session"), std::vector<std::string>{R"({"kind":"dictation"})"});
  EXPECT_EQ(bodies("app/session/end"), std::vector<std::string>{R"({"seconds":6.0,"sessionId":"s-1"})"});
  // Resetting the writer before reading the file back: 90,000 samples of two bytes each make
  // 180,000 bytes.
  writer.writer.reset();
  EXPECT_EQ(read_file(writer.path)->size(), 180'000u);
}

TEST_F(SessionDriverTest, MeetingRollsOverAtTheLimit) {
  // Uses the default of eight grants, each with maxSeconds 10, so every session holds 80,000
  // samples.
  grant(10);
  stt.push_script(final_text_script("Hello"));
  stt.push_script(final_text_script(""));
  stt.push_script(final_text_script("World"));
  stt.push_script(final_text_script("Again."));
  // Three full sessions and a fourth of 10,000 samples (0.625 s, reported as 1.0): 250,000
  // samples, 15.625 s, over ids s-1 to s-4.
  feed(3, 80'000);
  feed(1, 10'000);
  audio->close();
  auto task = start(RecordingMode::meeting, true);
  auto run = finish(task);

  // The empty second result is left out and the rest are joined with blank lines.
  EXPECT_EQ(run.outcome, testing::text_outcome("Hello\n\nWorld\n\nAgain."));
  EXPECT_EQ(run.seconds, 15.625);
  // Rolling over is not a stop, so the stop callback never runs for a meeting.
  EXPECT_TRUE(stopped().empty());
  EXPECT_EQ(transcribing(), 1u);  // only once the capture ended
  EXPECT_EQ(bodies("app/session"), std::vector<std::string>(4, R"({"kind":"meeting"})"));
  EXPECT_EQ(bodies("app/session/end"),
            (std::vector<std::string>{R"({"seconds":5.0,"sessionId":"s-1"})", R"({"seconds":5.0,"sessionId":"s-2"})",
                                      R"({"seconds":5.0,"sessionId":"s-3"})", R"({"seconds":1.0,"sessionId":"s-4"})"}));
  auto connections = stt.connections();
  ASSERT_EQ(connections.size(), 4u);
  for (const auto& c : connections)
    EXPECT_NE(c.frames.at(0).payload.find(R"("enable_speaker_diarization":true)"), std::string::npos);
  // The later streams show the text so far before their own.
  auto transcripts = events.payloads("transcript");
  // Live text follows the earlier sessions' joined text with no separator, so the third stream
  // shows HelloWorld.
  EXPECT_NE(std::find(transcripts.begin(), transcripts.end(), Json("HelloWorld")), transcripts.end());
  EXPECT_NE(std::find(transcripts.begin(), transcripts.end(), Json("Hello\n\nWorldAgain.")), transcripts.end());
}

TEST_F(SessionDriverTest, StoredAudioRollsOverInsteadOfBeingCutShort) {
  grant(10);
  stt.push_script(final_text_script("one"));
  stt.push_script(final_text_script("two"));
  stt.push_script(final_text_script("three"));
  // Two full 5 s sessions and a third of 20,000 samples: 180,000 samples or 11.25 s over three
  // connections.
  feed(2, 80'000);
  feed(1, 20'000);
  audio->close();
  // With interactive false, dictation rolls over at the limit instead of being stopped.
  auto task = start(RecordingMode::dictation, false);
  auto run = finish(task);

  // A dictation's sessions are joined by one space, unlike a meeting's blank lines.
  EXPECT_EQ(run.outcome, testing::text_outcome("one two three"));
  EXPECT_EQ(run.seconds, 11.25);
  EXPECT_EQ(stt.connections().size(), 3u);
  EXPECT_TRUE(stopped().empty());
  EXPECT_TRUE(events.events().empty());  // no level, transcript or status without the interactive flag
}

TEST_F(SessionDriverTest, ServerAnswersToTheSessionRequest) {
  struct Row {
    const char* name;
    testing::StandinReply reply;
    SessionOutcome outcome;
    bool token_kept;
    std::vector<Json> statuses;
  };
  // Builds a 200 reply whose body must not be accepted as a grant.
  auto unreadable = [](Json body) { return testing::json_reply(200, body); };
  // Only a 401 with code signed_out deletes the token and posts a signed_out status; the same code
  // under 500 is offline. Other 4xx answers fail with their error text, or Request failed. when
  // the body is not JSON; 5xx, malformed grants and a dropped connection are offline.
  const std::vector<Row> rows = {
      {"401 signed_out", testing::json_reply(401, {{"code", "signed_out"}, {"error", "Signed out on this device."}}),
       testing::failed_outcome("Signed out on this device."), false,
       {Json{{"message", "Signed out on this device."}, {"state", "signed_out"}}}},
      {"500 signed_out", testing::json_reply(500, {{"code", "signed_out"}, {"error", "x"}}), testing::offline_outcome(),
       true, {}},
      {"403 other refusal", testing::json_reply(403, {{"code", "quota"}, {"error", "Monthly limit reached."}}),
       testing::failed_outcome("Monthly limit reached."), true, {}},
      {"404 html page", [] { testing::StandinReply r; r.status = 404; r.body = "<html></html>"; r.content_type = "text/html"; return r; }(),
       testing::failed_outcome("Request failed."), true, {}},
      {"503", testing::json_reply(503, {{"error", "down"}}), testing::offline_outcome(), true, {}},
      {"maxSeconds with a fraction", unreadable({{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", 300.0}, {"model", "m"}}),
       testing::offline_outcome(), true, {}},
      {"negative maxSeconds", unreadable({{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", -1}, {"model", "m"}}),
       testing::offline_outcome(), true, {}},
      {"maxSeconds as text", unreadable({{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", "300"}, {"model", "m"}}),
       testing::offline_outcome(), true, {}},
      {"no model", unreadable({{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", 300}}), testing::offline_outcome(), true, {}},
      {"dropped connection", [] { testing::StandinReply r; r.drop = true; return r; }(), testing::offline_outcome(), true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    new_recording();
    // Put back on each row because the 401 row deletes it.
    keychain.put("Orvale", "device-token", testing::kDeviceToken);
    // Every request gets the row's answer: the client may retry a dropped, reused connection.
    server.server.on("POST", "/api/dictation/app/session", row.reply);
    feed(1, 1'600);
    auto task = start(RecordingMode::dictation, true);
    auto run = finish(task);
    EXPECT_EQ(run.outcome, row.outcome);
    EXPECT_EQ(run.seconds, 0.0);
    EXPECT_EQ(keychain.stored("Orvale", "device-token").has_value(), row.token_kept);
    EXPECT_EQ(statuses(), row.statuses);
  }
  // No row got a usable grant, so no speech stream opened and no session needed ending.
  EXPECT_TRUE(stt.connections().empty());
  EXPECT_TRUE(requests("app/session/end").empty());
  for (const auto& request : requests("app/session")) {
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + testing::kDeviceToken);
    EXPECT_EQ(request.body, R"({"kind":"dictation"})");
  }
}

TEST_F(SessionDriverTest, NoServerAtAllIsOffline) {
  // With nothing listening, the session request itself fails, and that counts as offline in
  // meeting mode too.
  server.endpoint.base_url = testing::unreachable_base_url();
  feed(1, 1'600);
  auto task = start(RecordingMode::meeting, true);
  EXPECT_EQ(finish(task).outcome, testing::offline_outcome());
  EXPECT_TRUE(stt.connections().empty());
}

TEST_F(SessionDriverTest, CancelledWhenTheSessionIsGranted) {
  grant(300, 1);
  // The flag is set before the run, yet the session is still requested and granted.
  cancelled = true;
  feed(2, 1'600);
  auto task = start(RecordingMode::dictation, true);
  auto run = finish(task);
  EXPECT_EQ(run.outcome, testing::cancelled_outcome());
  EXPECT_EQ(run.seconds, 0.0);
  // A granted session is ended even when cancelled, here with 0.0 seconds.
  EXPECT_EQ(bodies("app/session/end"), std::vector<std::string>{R"({"seconds":0.0,"sessionId":"s-1"})"});
  EXPECT_TRUE(stt.connections().empty());
  EXPECT_EQ(audio->size(), 2u);  // no audio was read
  EXPECT_EQ(transcribing(), 0u);
}

TEST_F(SessionDriverTest, CancelledWhileAudioFlowsStillClosesTheSessionWithItsSeconds) {
  grant(300, 1);
  stt.push_script(final_text_script("dropped text"));
  feed(1, 16'000);
  auto task = start(RecordingMode::dictation, true);
  // Waits for 32,000 bytes, the first chunk's 16,000 samples, so the flag is set mid-stream.
  ASSERT_TRUE(stt.wait_for([](const auto& c) { return !c.empty() && c[0].audio_bytes().size() == 32'000; }));
  cancelled = true;
  feed(1, 8'000);  // the loop goes on after the flag is set
  audio->close();
  auto run = finish(task);
  EXPECT_EQ(run.outcome, testing::cancelled_outcome());
  // 16,000 + 8,000 samples make 24,000, or 1.5 s; the end request rounds it up to 2.0.
  EXPECT_EQ(run.seconds, 1.5);
  EXPECT_EQ(samples_streamed(0), 24'000u);
  EXPECT_EQ(bodies("app/session/end"), std::vector<std::string>{R"({"seconds":2.0,"sessionId":"s-1"})"});
  // A cancelled run never posts the transcribing status.
  EXPECT_EQ(transcribing(), 0u);
}

TEST_F(SessionDriverTest, AFailedStreamIsOfflineButTheAudioIsKept) {
  struct Row {
    const char* name;
    testing::SttScript script;
  };
  // Each script breaks the stream differently: an error message at the end, a drop at the config
  // frame, or a 1011 close.
  const std::vector<Row> rows = {
      {"service error", {testing::send_at_end(R"({"error_message":"Audio too long"})")}},
      {"connection dropped", {testing::drop_at(testing::SttStep::When::config)}},
      {"closed with 1011 before the end", {testing::close_at_end(1011)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    new_recording();
    grant(300, 1);
    stt.push_script(row.script);
    feed(3, 16'000);
    audio->close();
    PendingWriter writer{"1", dir / "failed.pcm", std::nullopt, 0, {}};
    writer.writer = std::move(BufferedFile::create(writer.path)).value();
    auto task = start(RecordingMode::dictation, true, &writer);
    auto run = finish(task);
    EXPECT_EQ(run.outcome, testing::offline_outcome());
    // The writer still holds all 48,000 samples and transcribing was posted, though no text comes
    // back.
    EXPECT_EQ(writer.samples, 48'000u);
    EXPECT_EQ(run.seconds, 3.0);
    EXPECT_EQ(transcribing(), 1u);
  }
  // Each of the three rows still ended its session.
  EXPECT_EQ(requests("app/session/end").size(), 3u);
}

TEST_F(SessionDriverTest, AMeetingWhoseSecondSessionFailsDropsItsTextButKeepsItsSeconds) {
  // The first session fills its 80,000-sample limit; the second gets 16,000 samples and then
  // fails.
  grant(10);
  stt.push_script(final_text_script("first part"));
  stt.push_script({testing::send_at_end(R"({"error_message":"boom"})")});
  feed(1, 80'000);
  feed(1, 16'000);
  audio->close();
  auto task = start(RecordingMode::meeting, true);
  auto run = finish(task);
  // One failed session makes the whole meeting offline and drops first part, while seconds count
  // both: 96,000 samples, 6.0.
  EXPECT_EQ(run.outcome, testing::offline_outcome());
  EXPECT_EQ(run.seconds, 6.0);
}

TEST_F(SessionDriverTest, TermsAndLanguagesReachTheSpeechService) {
  // Newest first: "Kestrune" was added last.
  auto exec = [&](const char* sql) {
    auto db = state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  // created orders the terms newest first; a row with a replacement sends the replacement, and an
  // empty one sends the phrase.
  exec("INSERT INTO dictionary(phrase, replacement, created) VALUES ('orvale', 'Orvale', 1), ('kestrune', '', 2)");
  // Two grants, s-1 and s-2, one per run below; neither run is fed any audio.
  grant(300, 2);
  stt.push_script(final_text_script("a"));
  stt.push_script(final_text_script("b"));
  audio->close();
  auto task = start(RecordingMode::dictation, false);
  EXPECT_EQ(finish(task).outcome, testing::text_outcome("a"));
  // The language hints come from the settings put in SetUp; dictation has diarization and endpoint
  // detection off.
  EXPECT_EQ(stt.connections().at(0).frames.at(0).payload,
            R"({"audio_format":"pcm_s16le","context":{"terms":["kestrune","Orvale"]},"enable_endpoint_detection":false,)"
            R"("enable_speaker_diarization":false,"language_hints":["en","de"],"model":"stt-rt-v3","num_channels":1,"sample_rate":16000})");

  // A dictionary that cannot be listed gives no terms; the run goes on.
  exec("DROP TABLE dictionary");
  new_recording();
  audio->close();
  auto second = start(RecordingMode::dictation, false);
  EXPECT_EQ(finish(second).outcome, testing::text_outcome("b"));
  // The second connection's config carries no context key at all.
  EXPECT_EQ(stt.connections().at(1).frames.at(0).payload.find("context"), std::string::npos);
}

TEST_F(SessionDriverTest, LevelEventsAreGatedBySeventyMilliseconds) {
  grant(300, 1);
  stt.push_script(final_text_script("levels"));
  auto task = start(RecordingMode::dictation, true);
  std::size_t sent = 0;
  // Sends a chunk and waits until the driver has passed it on to the speech service.
  auto send = [&](AudioChunk chunk) {
    audio->send(std::move(chunk));
    ++sent;
    // Frame 0 is the config, so after n chunks the connection must hold n + 1 frames, the empty
    // chunk counted too.
    ASSERT_TRUE(stt.wait_for([&](const auto& c) { return !c.empty() && c[0].frames.size() == sent + 1; }));
  };
  send(AudioChunk(160, 1000));   // at the session's start: not more than 70 ms
  clock.advance(70ms);
  send(AudioChunk(160, 1000));   // exactly 70 ms: still not more
  clock.advance(1ms);
  send(AudioChunk(160, 2000));   // 71 ms: a level
  clock.advance(100ms);
  send(AudioChunk{});            // an empty chunk never gives one
  send(AudioChunk(160, 32767));  // 171 ms: a level, capped at 1
  clock.advance(50ms);
  send(AudioChunk(160, 1000));   // 50 ms after the last level: none
  audio->close();
  EXPECT_EQ(finish(task).outcome, testing::text_outcome("levels"));
  // For a chunk of one constant value the level is value / 32768 × 6: 2000 gives about 0.366, and
  // 32767 gives about 6, which is capped at 1.
  EXPECT_EQ(events.payloads("level"), (std::vector<Json>{Json(2000.0 / 32768 * 6), Json(1.0)}));
}

TEST_F(SessionDriverTest, TranscribingStatusRule) {
  struct Row {
    const char* name;
    RecordingMode mode;
    bool interactive;
    std::uint64_t max_seconds;
    std::size_t chunks;  // of one second each; the capture ends after them unless stopped
    std::size_t expected;
  };
  // Transform at maxSeconds 10 stops after 5 of its 6 chunks; each interactive run posts
  // transcribing once and the non-interactive one never does.
  const std::vector<Row> rows = {
      {"dictation ended by the capture", RecordingMode::dictation, true, 300, 1, 1},
      {"transform stopped at the limit", RecordingMode::transform, true, 10, 6, 1},
      {"meeting ended by the capture", RecordingMode::meeting, true, 300, 1, 1},
      {"not interactive", RecordingMode::dictation, false, 300, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    new_recording();
    grant(row.max_seconds, 1);
    stt.push_script(final_text_script("t"));
    feed(row.chunks, 16'000);
    audio->close();
    auto task = start(row.mode, row.interactive);
    EXPECT_EQ(finish(task).outcome, testing::text_outcome("t"));
    EXPECT_EQ(transcribing(), row.expected);
  }
}

}  // namespace
}  // namespace orvale
