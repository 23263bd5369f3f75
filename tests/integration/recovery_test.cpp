/*
 * These tests run recover_pending over recordings queued in the pending folder, each an id.pcm of
 * 16-bit samples with an id.json record. One run takes entries in order of creation and
 * transcribes each through a new session and the SttStandin. It stores the text as a history row,
 * or finishes it as a meeting, then deletes the files, sending history-changed, pending-changed
 * and status done "recovered". A run stops at an unreachable server, a failing speech service, a
 * history that refuses rows or a recording in the slot, and is skipped without a token or while
 * the recovering flag is set. Orphaned audio, interrupted runs, links and the account poller's
 * trigger are covered too.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "core/api/account_poller.h"
#include "core/engine/offline_queue.h"
#include "core/store/history_rows.h"
#include "core/util/file_io.h"
#include "engine_rig.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::final_text_script;
using testing::json_reply;
using testing::status_of;

// Little-endian 16-bit samples: value 7 gives bytes 0x07 0x00 per sample, so 24000 samples are
// 48000 bytes, 1.5 s at 16 kHz.
std::string pcm_of(std::size_t samples, std::int16_t value) {
  std::string bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    // Casting to uint16 first keeps a negative sample's two's-complement bits.
    bytes += static_cast<char>(static_cast<std::uint16_t>(value) & 0xff);
    bytes += static_cast<char>(static_cast<std::uint16_t>(value) >> 8);
  }
  return bytes;
}

class RecoveryTest : public testing::EngineRig {
 protected:
  RecoveryTest() {
    // Every session request is granted, so each queued entry gets its own session without further
    // setup.
    server.server.on("POST", "/api/dictation/app/session",
                     json_reply(200, Json{{"sessionId", "s"}, {"apiKey", kSttKey}, {"maxSeconds", 60}, {"model", "m"}}));
    server.server.on("POST", "/api/dictation/app/session/end", json_reply(200, Json::object()));
    // Polish off keeps stored text at the transcript with only dictionary replacements.
    rig.state.settings.lock()->polish = false;
  }

  // Queues a recording of `samples` samples of `value`.
  void queue(const Meta& meta, std::size_t samples, std::int16_t value = 100) {
    const auto dir = pending_dir(rig.dir.path());
    // The id names both files; the record is written after the audio.
    ASSERT_TRUE(write_file_atomic(dir / (meta.id + ".pcm"), pcm_of(samples, value)));
    ASSERT_TRUE(write_file_atomic(dir / (meta.id + ".json"), meta_to_json(meta)));
  }

  bool queued(const std::string& id) const {
    // An entry counts as queued while either of its files remains.
    return fs::exists(rig.dir / "pending" / (id + ".pcm")) || fs::exists(rig.dir / "pending" / (id + ".json"));
  }

  std::vector<HistoryItem> history() {
    auto rows = query_history(rig.state, "", "", false, "", -1);
    return rows ? *rows : std::vector<HistoryItem>{};
  }

  std::size_t session_requests() const { return bodies("app/session").size(); }

  // Puts a running recording in the slot, as start_dictation does.
  void start_recording() {
    rig.audio->add_input({"mic", "Mic", 1}, {16000, 1, SampleFormat::i16});
    rig.audio->set_default_input("mic");
    auto capture = start_capture(rig.audio, "", std::make_shared<AudioChannel>());
    ASSERT_TRUE(capture.ok()) << capture.message();
    *rig.state.recording.lock() = Recording{std::move(capture).value(), std::chrono::steady_clock::now(),
                                           std::make_shared<std::atomic<bool>>(false), RecordingMode::dictation};
  }

  // Empties the slot so the capture ends before the fixture's fakes are torn down.
  void TearDown() override { rig.state.recording.lock()->reset(); }

  void exec(const std::string& sql) {
    auto db = rig.state.db.lock();
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
  }

  // Every insert into the history fails as a full disk would make it fail.
  void break_history() {
    // RAISE(FAIL) makes every insert into history fail with this message until mend_history drops
    // the trigger.
    exec("CREATE TRIGGER full BEFORE INSERT ON history BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  }
  void mend_history() { exec("DROP TRIGGER full"); }

  fs::path pending() const { return rig.dir / "pending"; }
};

// Stands for the end of the program at a checkpoint: nothing after it runs.
struct Killed {};

TEST_F(RecoveryTest, OldestFirstEachStoredAndDeleted) {
  add_entry(false, "first", "1st");
  // Meta fields in order: id, kind, created, app, category, seconds. This entry has created 100
  // and is written first, yet it is recovered second.
  queue({"2000", "dictation", 100, "Mail", "email", 0.5}, 8000, 2);
  queue({"1000", "dictation", 50, "Slack", "work", 0.25}, 4000, 1);
  stt.push_script(final_text_script("first text"));
  stt.push_script(final_text_script("second text"));

  recover_pending(rig.app);

  const auto connections = stt.connections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].audio_bytes(), pcm_of(4000, 1));  // created 50
  EXPECT_EQ(connections[1].audio_bytes(), pcm_of(8000, 2));
  auto rows = history();
  ASSERT_EQ(rows.size(), 2u);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  // The dictionary is applied to text ("first" to "1st") while raw keeps the transcript.
  EXPECT_EQ(rows[0].text, "1st text");
  EXPECT_EQ(rows[0].raw, "first text");
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].app, "Slack");
  EXPECT_EQ(rows[0].seconds, 0.25);
  EXPECT_FALSE(rows[0].audio);
  EXPECT_EQ(rows[1].raw, "second text");
  EXPECT_EQ(rows[1].app, "Mail");
  EXPECT_FALSE(queued("1000"));
  EXPECT_FALSE(queued("2000"));
  // Each entry sends history-changed, pending-changed and status in that order.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "pending-changed", "status", "history-changed",
                                                     "pending-changed", "status"}));
  EXPECT_EQ(statuses(), (std::vector<Json>{status_of("done", "recovered"), status_of("done", "recovered")}));
  EXPECT_TRUE(rig.clipboard.writes().empty());  // nothing is pasted
  // The flag is cleared when the run ends.
  EXPECT_FALSE(rig.state.recovering);
}

TEST_F(RecoveryTest, AnEmptyTranscriptStillEndsTheEntry) {
  // Zero samples, and the script only finishes: no text, so no row, yet the files are removed and
  // the usual three events sent.
  queue({"1", "dictation", 1, "", "other", 0}, 0);
  stt.push_script({testing::send_at_end(testing::finished_message())});
  recover_pending(rig.app);
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(queued("1"));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "pending-changed", "status"}));
}

TEST_F(RecoveryTest, WithHistoryOffAQueuedDictationIsTranscribedButNotStored) {
  // With history off the entry is still transcribed and removed, and no row is stored.
  rig.state.settings.lock()->save_history = false;
  queue({"1", "dictation", 1, "Mail", "email", 0.1}, 1600);
  stt.push_script(final_text_script("not kept"));
  recover_pending(rig.app);
  EXPECT_EQ(stt.connections().size(), 1u);
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(queued("1"));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "pending-changed", "status"}));
  EXPECT_TRUE(rig.clipboard.writes().empty());
}

TEST_F(RecoveryTest, AnUnreachableServerKeepsTheWholeQueue) {
  rig.app.api.base_url = testing::unreachable_base_url();
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  queue({"2", "dictation", 2, "", "other", 0.1}, 1600);
  recover_pending(rig.app);
  EXPECT_TRUE(queued("1"));
  EXPECT_TRUE(queued("2"));
  // Nothing is sent at all, so the UI hears of no change.
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_FALSE(rig.state.recovering);
}

TEST_F(RecoveryTest, AFailingSpeechServiceStopsAtTheFirstEntry) {
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  queue({"2", "dictation", 2, "", "other", 0.1}, 1600);
  // The first connection drops at its configuration: one session request, then the run ends
  // instead of trying entry 2.
  stt.push_script({testing::drop_at(testing::SttStep::When::config)});
  recover_pending(rig.app);
  EXPECT_EQ(session_requests(), 1u);
  EXPECT_TRUE(queued("1"));
  EXPECT_TRUE(queued("2"));
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_FALSE(rig.state.recovering);
}

TEST_F(RecoveryTest, NothingHappensWithoutATokenOrWhileAnotherRunIsActive) {
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  // A run already marked active makes this one return without touching the flag.
  rig.state.recovering = true;
  recover_pending(rig.app);
  EXPECT_TRUE(rig.state.recovering);  // the other run's flag is left alone
  rig.state.recovering = false;

  // A broken keychain gives no token, so nothing is asked of the server and the flag stays false.
  rig.keychain.set_broken(true);
  recover_pending(rig.app);
  EXPECT_FALSE(rig.state.recovering);

  EXPECT_EQ(server.server.request_count(), 0u);
  EXPECT_TRUE(queued("1"));
}

TEST_F(RecoveryTest, AnActiveRecordingStopsTheRunBeforeAnEntry) {
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  // A recording in the slot before the first entry stops the run with no request sent.
  start_recording();
  recover_pending(rig.app);
  EXPECT_EQ(server.server.request_count(), 0u);
  EXPECT_TRUE(queued("1"));
  EXPECT_FALSE(rig.state.recovering);
}

TEST_F(RecoveryTest, ARecordingStartedDuringAnEntryStopsTheRunAfterIt) {
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  queue({"2", "dictation", 2, "", "other", 0.1}, 1600);
  stt.set_default_script(final_text_script("text"));
  auto held = json_reply(200, Json{{"sessionId", "s"}, {"apiKey", kSttKey}, {"maxSeconds", 60}, {"model", "m"}});
  held.held = true;
  // The held session reply keeps entry 1 in progress, so the test can start a recording before it
  // finishes.
  server.server.once("POST", "/api/dictation/app/session", held);

  auto run = rig.runtime.spawn([this] { recover_pending(rig.app); });
  ASSERT_TRUE(server.server.wait_for_requests(1));
  EXPECT_TRUE(rig.state.recovering);
  start_recording();
  server.server.release();
  ASSERT_TRUE(run.wait_for(std::chrono::seconds(60)));

  EXPECT_EQ(session_requests(), 1u);
  // Entry 1 still completes; the recording stops the run only before entry 2.
  EXPECT_FALSE(queued("1"));
  EXPECT_TRUE(queued("2"));
  EXPECT_EQ(statuses(), std::vector<Json>{status_of("done", "recovered")});
  EXPECT_FALSE(rig.state.recovering);
}

TEST_F(RecoveryTest, AQueuedMeetingIsFinishedWithItsSummary) {
  {
    auto settings = rig.state.settings.lock();
    // Polish and cleanup are set so the 61.5 s meeting qualifies for a summary, sent in
    // ui_language "de".
    settings->polish = true;
    settings->cleanup = "medium";
    settings->ui_language = "de";
  }
  server.server.on("POST", "/api/dictation/app/summarize", json_reply(200, Json{{"text", "Summary."}}));
  server.server.on("POST", "/api/dictation/app/polish", json_reply(200, Json{{"text", "never used"}}));
  queue({"1", "meeting", 1, "", "other", 61.5}, 3200);
  stt.push_script(final_text_script("we decided things"));
  recover_pending(rig.app);

  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "meeting");
  EXPECT_EQ(rows[0].text, "we decided things");
  EXPECT_EQ(rows[0].raw, "we decided things");
  EXPECT_EQ(rows[0].seconds, 61.5);
  EXPECT_EQ(rows[0].summary, "Summary.");
  EXPECT_EQ(bodies("app/session"), (std::vector<Json>{Json{{"kind", "meeting"}}}));
  EXPECT_EQ(bodies("app/summarize"), std::vector<Json>{(Json{{"language", "de"}, {"transcript", "we decided things"}})});
  // A meeting's text is not rewritten, so polish is never asked.
  EXPECT_TRUE(bodies("app/polish").empty());
  // finish_meeting's history-changed, status and summary history-changed come first, then the
  // entry's own history-changed, pending-changed and status.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "status", "history-changed", "history-changed",
                                                     "pending-changed", "status"}));
  EXPECT_EQ(statuses(), (std::vector<Json>{status_of("done", "meeting"), status_of("done", "recovered")}));
  EXPECT_FALSE(queued("1"));
}

TEST_F(RecoveryTest, ARecordingCutShortByTheEndOfTheProgramIsQueuedAndTranscribed) {
  const auto pending = pending_dir(rig.dir.path());
  // A .pcm with no record, as a recording left running when the program ended would be.
  ASSERT_TRUE(write_file_atomic(pending / "1700000000000.pcm", pcm_of(24000, 7)));
  adopt_orphaned_recordings(rig.dir.path());
  stt.push_script(final_text_script("cut short"));
  recover_pending(rig.app);

  ASSERT_EQ(stt.connections().size(), 1u);
  EXPECT_EQ(stt.connections()[0].audio_bytes(), pcm_of(24000, 7));
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "cut short");
  // The length comes from the audio: 24000 samples at 16 kHz is 1.5 s.
  EXPECT_EQ(rows[0].seconds, 1.5);
  EXPECT_EQ(rows[0].app, "");
  EXPECT_FALSE(fs::exists(pending / "1700000000000.pcm"));
}

TEST_F(RecoveryTest, AFileWhoseIdIsNotItsNameIsNeverRecovered) {
  const auto pending = pending_dir(rig.dir.path());
  // The record is named 5 but holds id 6, so neither file is taken and no request is sent.
  ASSERT_TRUE(write_file_atomic(pending / "5.json", meta_to_json({"6", "dictation", 1, "", "other", 0})));
  ASSERT_TRUE(write_file_atomic(pending / "6.pcm", pcm_of(1600, 1)));
  recover_pending(rig.app);
  EXPECT_EQ(server.server.request_count(), 0u);
  EXPECT_TRUE(fs::exists(pending / "5.json"));
  EXPECT_TRUE(fs::exists(pending / "6.pcm"));
}

TEST_F(RecoveryTest, ARowThatCannotBeStoredKeepsTheQueueForTheNextRun) {
  for (const char* kind : {"dictation", "meeting"}) {
    SCOPED_TRACE(kind);
    rig.events.clear();
    queue({"1", kind, 1, "Mail", "email", 0.1}, 1600);
    queue({"2", kind, 2, "Mail", "email", 0.1}, 1600);
    stt.set_default_script(final_text_script("kept words"));
    // Every insert now fails, so entry 1 is transcribed but its row cannot be stored.
    break_history();
    const auto sessions = session_requests();

    recover_pending(rig.app);
    EXPECT_EQ(session_requests(), sessions + 1);  // the run ended at the first entry
    EXPECT_TRUE(queued("1"));
    EXPECT_TRUE(queued("2"));
    EXPECT_TRUE(history().empty());
    // Storing fails with no status, and both entries stay for the next run.
    EXPECT_TRUE(statuses().empty());
    EXPECT_FALSE(rig.state.recovering);

    mend_history();
    // With the history mended, the same queue is stored in full.
    recover_pending(rig.app);
    EXPECT_FALSE(queued("1"));
    EXPECT_FALSE(queued("2"));
    auto rows = history();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
      EXPECT_EQ(row.text, "kept words");
      EXPECT_EQ(row.kind, kind);
    }
    // Cleared so the next kind starts with an empty history.
    exec("DELETE FROM history");
  }
}

// The program ends between a recovered entry's row and the removal of its files: the next run
// finds the recording in the history and only removes the files.
TEST_F(RecoveryTest, AnEntryStoppedBetweenItsRowAndItsFilesIsStoredOnce) {
  for (const char* kind : {"dictation", "meeting"}) {
    SCOPED_TRACE(kind);
    rig.events.clear();
    queue({"1", kind, 1, "Mail", "email", 0.1}, 1600);
    queue({"2", kind, 2, "Mail", "email", 0.1}, 1600);
    stt.set_default_script(final_text_script("said once"));
    rig.app.hooks.on_checkpoint = [](std::string_view point) {
      // Throwing right after the first row is stored leaves that entry's files behind.
      if (point == "row-stored") throw Killed{};
    };
    EXPECT_THROW(recover_pending(rig.app), Killed);
    EXPECT_TRUE(queued("1"));
    ASSERT_EQ(history().size(), 1u);
    const auto sessions = session_requests();

    rig.app.hooks.on_checkpoint = nullptr;
    rig.events.clear();
    recover_pending(rig.app);
    // The second run finds entry 1 already in the history, so it removes its files without a new
    // session.
    EXPECT_EQ(session_requests(), sessions + 1);  // only entry 2 was transcribed
    EXPECT_FALSE(queued("1"));
    EXPECT_FALSE(queued("2"));
    EXPECT_EQ(history().size(), 2u);
    ASSERT_FALSE(event_names().empty());
    EXPECT_EQ(event_names()[0], "pending-changed");  // entry 1: its files went, nothing else
    const auto said = statuses();
    // Only entry 2 is reported as recovered; entry 1 sends just pending-changed.
    EXPECT_EQ(std::count(said.begin(), said.end(), status_of("done", "recovered")), 1);
    exec("DELETE FROM history");
  }
}

TEST_F(RecoveryTest, AnEntryWithoutItsAudioIsSkippedWithoutASession) {
  const auto dir = pending_dir(rig.dir.path());
  // A record with no audio is skipped without asking for a session, and the run goes on to entry
  // 2.
  ASSERT_TRUE(write_file_atomic(dir / "1.json", meta_to_json({"1", "dictation", 1, "", "other", 3})));
  queue({"2", "dictation", 2, "", "other", 0.1}, 1600);
  stt.push_script(final_text_script("only this"));
  recover_pending(rig.app);
  EXPECT_EQ(session_requests(), 1u);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "only this");
  EXPECT_TRUE(fs::exists(dir / "1.json"));  // left for the user to see and delete
  EXPECT_FALSE(queued("2"));
}

TEST_F(RecoveryTest, ALinkInTheQueueIsNeverRead) {
  testing::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret", pcm_of(1600, 9)));
  const auto dir = pending_dir(rig.dir.path());
  // The queued .pcm is a link to a file outside the folder.
  fs::create_symlink(outside / "secret", dir / "1.pcm");
  ASSERT_TRUE(write_file_atomic(dir / "1.json", meta_to_json({"1", "dictation", 1, "", "other", 0.1})));
  // A record that is a link is not read either.
  ASSERT_TRUE(write_file_atomic(outside / "2.json", meta_to_json({"2", "dictation", 2, "", "other", 0.1})));
  fs::create_symlink(outside / "2.json", dir / "2.json");
  ASSERT_TRUE(write_file_atomic(dir / "2.pcm", pcm_of(1600, 2)));

  recover_pending(rig.app);
  // Neither linked entry opens a session or reaches the speech service, and the link and its
  // target are left as they were.
  EXPECT_EQ(session_requests(), 0u);
  EXPECT_TRUE(stt.connections().empty());
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(fs::is_symlink(dir / "1.pcm"));
  EXPECT_EQ(*read_file(outside / "secret"), pcm_of(1600, 9));
}

TEST_F(RecoveryTest, TheAccountPollerRecoversAfterASuccessfulCheck) {
  server.server.on("GET", "/api/dictation/app/me", json_reply(200, Json{{"signedIn", true}}));
  queue({"1", "dictation", 1, "", "other", 0.1}, 1600);
  stt.push_script(final_text_script("polled"));
  std::stop_source stop;
  // The first sleep stops the poller, so exactly one account check runs.
  rig.clock.on_sleep([&](std::size_t) { stop.request_stop(); });
  poll_account(rig.app.account_context(), rig.state, stop.get_token());
  // A successful check led to a recovery that stored the queued entry.
  EXPECT_FALSE(queued("1"));
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "polled");
}

}  // namespace
}  // namespace orvale
