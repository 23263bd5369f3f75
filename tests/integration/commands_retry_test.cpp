// Transcribing a kept recording again and summarising a row, against the stand-ins of the
// maker's server and the speech service.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "api_test_server.h"
#include "core/api/device_token.h"
#include "core/commands/retry_commands.h"
#include "core/engine/offline_queue.h"
#include "core/settings/settings.h"
#include "core/store/history_rows.h"
#include "support/app_rig.h"
#include "support/command_caller.h"
#include "support/stt_standin.h"

namespace orvale {
namespace {

using testing::invoke;

class RetryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    // With polish off, a retried dictation goes without a polish request, so only the session and
    // speech routes are needed.
    settings.polish = false;
    *rig.state.settings.lock() = settings;
    rig.app.api = server.endpoint;
    rig.app.stt = stt.endpoint();
    // Registered with on, not once, so it answers every session end, whereas the grants below
    // answer a single request each.
    server.server.on("POST", "/api/dictation/app/session/end", testing::json_reply(200, Json::object()));
  }

  // Runs raw SQL under the database lock; a statement that fails stops the test and prints the
  // SQL.
  void exec(const std::string& sql) {
    auto db = rig.state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // A failed row of `kind` with a kept recording of `bytes` bytes (none when negative).
  void failed_row(std::int64_t id, const std::string& kind, long bytes, const std::string& app = "Mail") {
    // The row is marked failed and as having a recording, with empty text and "old summary"; kind
    // and app are pasted into the SQL text, so they must not hold quotes.
    exec("INSERT INTO history(id,created,kind,text,raw,app,summary,failed,audio) VALUES(" + std::to_string(id) +
         ",1000,'" + kind + "','','','" + app + "','old summary',1,1)");
    // A negative size leaves the row claiming a recording that has no file.
    if (bytes < 0) return;
    auto path = recording_path(rig.state.data_dir, id);
    std::filesystem::create_directories(path.parent_path());
    std::string wav(static_cast<std::size_t>(bytes), '\0');
    // The first 44 bytes stay zero; the bytes after them get a varying pattern rather than zeros.
    for (std::size_t i = 44; i < wav.size(); ++i) wav[i] = static_cast<char>(i * 37);
    std::ofstream(path, std::ios::binary) << wav;
  }
  void grant() {
    // One grant per call: each retry that reaches the server needs its own.
    server.server.once("POST", "/api/dictation/app/session",
                       testing::json_reply(200, {{"sessionId", "s-1"}, {"apiKey", "stt-key"}, {"maxSeconds", 600},
                                                 {"model", "stt-rt-v3"}}));
  }
  // Reads the row back through the store's own getter.
  HistoryItem row(std::int64_t id) { return get_history_entry(rig.state, id).value(); }
  // Counts the history-changed events emitted so far.
  std::size_t history_changed() { return rig.events.payloads("history-changed").size(); }

  testing::AppRig rig;
  testing::TrustedStandin server;
  testing::SttStandin stt;
};

TEST(WavChunks, HeaderAndOddBytes) {
  // 44 bytes are skipped whole; with 45, the one byte left is not a whole sample, so both give no
  // chunks.
  EXPECT_TRUE(wav_chunks(std::string(44, 'x')).empty());
  EXPECT_TRUE(wav_chunks(std::string(45, 'x')).empty());
  std::string one(46, '\0');
  // The low byte comes first: 0x01 then 0x80 read as the sample 0x8001.
  one[44] = '\x01';
  one[45] = '\x80';
  auto chunks = wav_chunks(one);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], AudioChunk{static_cast<std::int16_t>(0x8001)});
  // 6401 samples and one stray byte give chunks of 3200, 3200 and 1; the stray byte is dropped.
  auto many = wav_chunks(std::string(44 + 2 * 6401 + 1, '\0'));
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0].size(), 3200u);
  EXPECT_EQ(many[2].size(), 1u);
}

TEST_F(RetryCommandsTest, ChecksComeInOrder) {
  failed_row(1, "dictation", 44);
  // Id 99 does not exist, but sign-in is checked first.
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 99}}).text(), "error: Not signed in.");
  rig.sign_in();
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 99}}).text(), "error: Not found.");
  // A header alone (44), a header with half a sample (45) and no file at all (-1) all give the
  // same answer.
  for (long bytes : {44L, 45L, -1L}) {
    SCOPED_TRACE(bytes);
    exec("DELETE FROM history");
    std::filesystem::remove_all(rig.state.data_dir / "recordings");
    failed_row(1, "dictation", bytes);
    EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(),
              "error: The recording is no longer on this computer.");
  }
  // A folder where the file belongs cannot be read.
  exec("DELETE FROM history");
  failed_row(2, "dictation", -1);
  // A directory sits where the recording file belongs.
  std::filesystem::create_directories(recording_path(rig.state.data_dir, 2));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 2}}).text(),
            "error: The recording is no longer on this computer.");
  // Nor is a link out of the folder followed.
  failed_row(3, "dictation", -1);
  std::ofstream(rig.state.data_dir / "elsewhere", std::ios::binary) << std::string(4000, 'x');
  // The link points to a 4000-byte file outside the recordings folder.
  std::filesystem::create_symlink(rig.state.data_dir / "elsewhere", recording_path(rig.state.data_dir, 3));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 3}}).text(),
            "error: The recording is no longer on this computer.");
  // None of these refusals reached the server.
  EXPECT_EQ(server.server.request_count(), 0u);
}

TEST_F(RetryCommandsTest, OneSampleIsReplayedAndTheRowIsRepaired) {
  rig.sign_in();
  // 46 bytes hold one sample, so two audio bytes reach the speech service.
  failed_row(1, "dictation", 46);
  grant();
  stt.push_script(testing::final_text_script("hello there"));
  auto called = invoke(rig.app, "retry_history", {{"id", 1}});
  ASSERT_EQ(called.text(), "\"hello there\"");
  ASSERT_EQ(stt.connections().size(), 1u);
  EXPECT_EQ(stt.connections()[0].audio_bytes().size(), 2u);
  HistoryItem item = row(1);
  EXPECT_EQ(item.text, "hello there");
  EXPECT_EQ(item.raw, "hello there");
  EXPECT_FALSE(item.failed);
  // The repair changes only text, raw and failed: the audio flag and the old summary stay.
  EXPECT_TRUE(item.audio);
  EXPECT_EQ(item.summary, "old summary");
  EXPECT_EQ(history_changed(), 1u);
  EXPECT_TRUE(std::filesystem::exists(recording_path(rig.state.data_dir, 1)));
  // A retry writes nothing to the clipboard.
  EXPECT_TRUE(rig.clipboard.writes().empty());
}

TEST_F(RetryCommandsTest, DictationIsPostProcessedAndFixesCounted) {
  rig.sign_in();
  exec("INSERT INTO dictionary(phrase,replacement,created) VALUES('kestrel','Kestrune',1)");
  // 6400 bytes after the header are 3200 samples, one chunk.
  failed_row(1, "dictation", 44 + 6400);
  grant();
  stt.push_script(testing::final_text_script("ask kestrel now"));
  ASSERT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "\"ask Kestrune now\"");
  // The dictionary's replacement goes into text; raw keeps what the service said, and fixes counts
  // the one replacement.
  EXPECT_EQ(row(1).raw, "ask kestrel now");
  auto db = rig.state.db.lock();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db->get(), "SELECT fixes FROM history WHERE id=1", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(stmt, 0), 1);
  sqlite3_finalize(stmt);
}

TEST_F(RetryCommandsTest, MeetingTextIsStoredAsItCame) {
  rig.sign_in();
  exec("INSERT INTO dictionary(phrase,replacement,created) VALUES('kestrel','Kestrune',1)");
  // The same dictionary entry is not applied to a meeting.
  failed_row(1, "meeting", 44 + 6400);
  grant();
  stt.push_script(testing::final_text_script("kestrel minutes"));
  ASSERT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "\"kestrel minutes\"");
  HistoryItem item = row(1);
  EXPECT_EQ(item.text, "kestrel minutes");
  EXPECT_EQ(item.raw, "kestrel minutes");
  EXPECT_EQ(item.summary, "old summary");
  EXPECT_FALSE(item.failed);
  // No summary is asked for again.
  for (const auto& request : server.server.requests()) EXPECT_NE(request.target, "/api/dictation/app/summarize");
}

TEST_F(RetryCommandsTest, OfflineSilenceAndRefusalLeaveTheRowFailed) {
  rig.sign_in();
  failed_row(1, "dictation", 44 + 3200);

  // Nothing listens at this address, so the session request fails and the answer is "offline".
  rig.app.api = ApiEndpoint{server.client, testing::unreachable_base_url()};
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: offline");
  rig.app.api = server.endpoint;

  grant();
  // A transcript of only whitespace counts as no speech.
  stt.push_script(testing::final_text_script(" \n "));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: No speech was found in the recording.");

  // A refusal's error text is passed on as the answer.
  server.server.once("POST", "/api/dictation/app/session",
                     testing::json_reply(403, {{"code", "plan"}, {"error", "Your plan has ended."}}));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: Your plan has ended.");

  // After all three failures the row is as it was, and no history-changed event was emitted.
  HistoryItem item = row(1);
  EXPECT_TRUE(item.failed);
  EXPECT_EQ(item.text, "");
  EXPECT_EQ(history_changed(), 0u);
}

TEST_F(RetryCommandsTest, SignedOutRefusalForgetsTheToken) {
  rig.sign_in();
  failed_row(1, "dictation", 44 + 3200);
  // A 401 with code signed_out forgets the device token and emits a single signed_out status.
  server.server.once("POST", "/api/dictation/app/session",
                     testing::json_reply(401, {{"code", "signed_out"}, {"error", "Signed out on this device."}}));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: Signed out on this device.");
  EXPECT_FALSE(load_device_token(rig.keychain).has_value());
  const Json signed_out = {{"message", "Signed out on this device."}, {"state", "signed_out"}};
  EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{signed_out});
  EXPECT_TRUE(row(1).failed);
  // With the token gone, the next retry is refused before any request.
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: Not signed in.");
}

// The row's stored category is not used: the style follows the category of its application name.
TEST_F(RetryCommandsTest, DictationStyleFollowsTheStoredApplicationName) {
  rig.sign_in();
  {
    auto settings = rig.state.settings.lock();
    settings->polish = true;
    settings->cleanup = "medium";
    // Styles are chosen by category: "formal" for email, "casual" for work.
    settings->styles = {{"email", "formal"}, {"work", "casual"}};
  }
  failed_row(1, "dictation", 44 + 6400, "Thunderbird");
  // The stored category 'work' would give "casual"; the request below must carry "formal".
  exec("UPDATE history SET category='work' WHERE id=1");
  grant();
  stt.push_script(testing::final_text_script("the report is ready now"));
  server.server.once("POST", "/api/dictation/app/polish",
                     testing::json_reply(200, {{"text", "Dear team, the report is ready."}}));
  ASSERT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "\"Dear team, the report is ready.\"");
  std::vector<Json> polished;
  for (const auto& request : server.server.requests())
    if (request.target == "/api/dictation/app/polish") polished.push_back(Json::parse(request.body));
  ASSERT_EQ(polished.size(), 1u);
  EXPECT_EQ(polished[0]["style"], "formal");
  EXPECT_EQ(polished[0]["app"], "Thunderbird");
  // The polish request gets the raw transcript; the row keeps the polished reply as text and the
  // transcript as raw.
  EXPECT_EQ(polished[0]["text"], "the report is ready now");
  HistoryItem item = row(1);
  EXPECT_EQ(item.text, "Dear team, the report is ready.");
  EXPECT_EQ(item.raw, "the report is ready now");
}

TEST_F(RetryCommandsTest, StoreErrorIsAnsweredWithoutAnEvent) {
  rig.sign_in();
  failed_row(1, "dictation", 44 + 3200);
  // The trigger makes every update of history fail with this message, which becomes the command's
  // answer.
  exec("CREATE TRIGGER frozen BEFORE UPDATE ON history BEGIN SELECT RAISE(ABORT, 'history is frozen'); END");
  grant();
  stt.push_script(testing::final_text_script("hello there"));
  EXPECT_EQ(invoke(rig.app, "retry_history", {{"id", 1}}).text(), "error: history is frozen");
  EXPECT_EQ(history_changed(), 0u);
  EXPECT_TRUE(row(1).failed);
}

TEST_F(RetryCommandsTest, SummarizeStoresTheSummaryInTheUsersLanguage) {
  // Summarize also checks sign-in before the row's existence.
  exec("INSERT INTO history(id,created,kind,text,raw,summary) VALUES(1,1,'meeting','the text','the raw','')");
  EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 1}}).text(), "error: Not signed in.");
  rig.sign_in();
  EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 2}}).text(), "error: Not found.");

  struct Case {
    const char* ui_language;
    const char* sent;
  } cases[] = {{"bg", "bg"}, {"auto", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui_language);
    rig.state.settings.lock()->ui_language = c.ui_language;
    server.server.once("POST", "/api/dictation/app/summarize", testing::json_reply(200, {{"text", "## Summary"}}));
    EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 1}}).text(), "\"## Summary\"");
    auto body = Json::parse(server.server.requests().back().body);
    // The body holds only language and transcript, and the transcript is the row's text, not its
    // raw.
    EXPECT_EQ(body, (Json{{"language", c.sent}, {"transcript", "the text"}}));
  }
  // Each successful call stored its reply as the row's summary.
  EXPECT_EQ(row(1).summary, "## Summary");
}

TEST_F(RetryCommandsTest, SummarizeKeepsTheOldSummaryOnFailureOrAnEmptyReply) {
  rig.sign_in();
  exec("INSERT INTO history(id,created,kind,text,summary) VALUES(1,1,'meeting','the text','kept')");
  // An empty text and a reply without text both give kNoSummary; the 429's own message is passed
  // on, and the old summary stays.
  server.server.once("POST", "/api/dictation/app/summarize", testing::json_reply(200, {{"text", ""}}));
  EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 1}}).text(), std::string("error: ") + kNoSummary);
  server.server.once("POST", "/api/dictation/app/summarize", testing::json_reply(200, Json::object()));
  EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 1}}).text(), std::string("error: ") + kNoSummary);
  server.server.once("POST", "/api/dictation/app/summarize",
                     testing::json_reply(429, {{"code", "rate"}, {"error", "Too many summaries."}}));
  EXPECT_EQ(invoke(rig.app, "summarize", {{"id", 1}}).text(), "error: Too many summaries.");
  EXPECT_EQ(row(1).summary, "kept");
}

// Two task commands in flight at once: neither waits for the other, and each call gets its own
// answer exactly once, the one its own row received.
TEST_F(RetryCommandsTest, TwoSummariesInFlightAreEachAnsweredOnce) {
  rig.sign_in();
  exec("INSERT INTO history(id,created,kind,text) VALUES(1,1,'meeting','one'),(2,2,'meeting','two')");
  // Two held replies are queued, one for each request.
  for (const char* text : {"Summary A", "Summary B"}) {
    auto reply = testing::json_reply(200, {{"text", text}});
    reply.held = true;
    server.server.once("POST", "/api/dictation/app/summarize", std::move(reply));
  }
  testing::AnswerLog first, second;
  // dispatch_command returns without waiting: each answer arrives later on its own channel.
  ASSERT_TRUE(dispatch_command(rig.app, CommandCall{"summarize", {{"id", 1}}, first.channel()}));
  ASSERT_TRUE(dispatch_command(rig.app, CommandCall{"summarize", {{"id", 2}}, second.channel()}));
  ASSERT_TRUE(server.server.wait_for_requests(2));
  // While the replies are held, neither call has been answered.
  EXPECT_EQ(first.count() + second.count(), 0u);
  server.server.release();

  auto a = first.wait();
  auto b = second.wait();
  ASSERT_TRUE(a && a->ok() && b && b->ok());
  // Which held reply each request got is not fixed, so each answer is compared with the summary
  // stored in its own row.
  EXPECT_NE(a->value(), b->value());
  EXPECT_EQ(Json(row(1).summary).dump(), a->value());
  EXPECT_EQ(Json(row(2).summary).dump(), b->value());
  // Waiting for the engine to go idle makes sure no second answer is still on its way before the
  // counts are checked.
  ASSERT_TRUE(rig.runtime.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(second.count(), 1u);
}

}  // namespace
}  // namespace orvale
