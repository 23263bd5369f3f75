/*
 * Drives whole recordings through DictationRig, with faked session replies, speech scripts, clock,
 * keys, clipboard and front window, and checks what each one leaves behind: status events, files
 * on disk, history rows, the pasted text and change events. run_cell plays one row of a table that
 * crosses mode, session reply, transcript, length and cancel; the other tests each probe one edge:
 * queue metadata, a clock before 1970, refusals, settings, the meeting length limit, summaries,
 * rewrites, short stops, unwritable files, the shortcut path and a missing device token. Each test
 * sets its replies and scripts before begin, then speaks, advances the clock, stops with
 * stop_recording and calls finish before it reads any result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/api/device_token.h"
#include "core/engine/offline_queue.h"
#include "core/util/file_io.h"
#include "dictation_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::DictationRig;
using testing::Files;
using testing::json_reply;
using testing::status;

// Refusal message from the 403 reply; expected statuses show it alone, or with kSaved's suffix
// when the failed recording was kept.
constexpr const char* kRefusal = "Your plan has ended.";

// Which reply the session endpoint gives; run_cell and WithoutAQueueFileTheUserIsToldWhy map these
// to 200 granted, 503 unavailable and 403 with code "plan".
enum class Server { grants, unreachable, refuses };

// One row of the outcome table; every expected field is compared whole, so an extra or missing
// status, file or row fails the cell.
struct Cell {
  const char* name;
  RecordingMode mode;
  Server server;
  const char* transcript;  // what the speech service recognises
  double seconds;          // audio recorded
  bool cancel;             // stopped by Escape
  // Every status event in order, as rig.statuses() returns them.
  std::vector<Json> statuses;
  // Expected file counts; the first counts queued .json records (run_cell reads it as "queued"),
  // and the table writes {1, 1, 0} for a queued recording and {0, 0, 1} for a kept one.
  Files files;
  std::vector<std::string> history;  // kinds of the rows, "failed" for failed rows
  // Clipboard content at the moment the paste key is sent; nullopt when no paste happens.
  std::optional<std::string> pasted;
};

// Builds a fresh rig for each cell, so no reply, script, file or event carries over from the cell
// before it.
void run_cell(const Cell& cell) {
  SCOPED_TRACE(cell.name);
  DictationRig rig;
  switch (cell.server) {
    case Server::grants: rig.session_reply(json_reply(200, testing::granted(3600))); break;
    case Server::unreachable: rig.session_reply(json_reply(503, Json{{"error", "Service unavailable"}})); break;
    case Server::refuses: rig.session_reply(json_reply(403, Json{{"code", "plan"}, {"error", kRefusal}})); break;
  }
  // An empty transcript gets a script that only sends the finished message, so the session ends
  // with no final text and the empty-text path is taken.
  if (std::string(cell.transcript).empty())
    rig.stt.push_script({testing::send_at_end(testing::finished_message())});
  else
    rig.stt.push_script(testing::final_text_script(cell.transcript));
  // The rewrite endpoint always answers "Rewritten.", which is why transform cells that get text
  // expect that paste.
  rig.server.server.on("POST", "/api/dictation/app/transform", json_reply(200, Json{{"text", "Rewritten."}}));
  std::optional<std::string> pasted;
  // on_paste records what the clipboard holds when the paste key is sent; on_copy acts as the
  // front application copying a selection.
  rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });
  rig.keys.on_copy([&] { rig.clipboard.put("the selection"); });

  // Only dictation is given a front application name; the other modes pass an empty one.
  rig.begin(cell.mode, cell.mode == RecordingMode::dictation ? "Editor" : "", "other");
  rig.speak(cell.seconds);
  // The one-second advance keeps every cell past the 300 ms stop threshold tested below, so a
  // short stop never discards a cell by accident.
  rig.clock.advance(1s);
  // Escape is modelled as no mode plus the cancel flag; a normal stop passes the cell's own mode.
  stop_recording(rig.app, cell.cancel ? std::nullopt : std::optional(cell.mode), cell.cancel);
  rig.finish();

  EXPECT_EQ(rig.statuses(), cell.statuses);
  EXPECT_EQ(rig.files(), cell.files);
  std::vector<std::string> kinds;
  for (const auto& row : rig.history()) {
    // Failed rows are counted under "failed" instead of their kind, and each must still have audio
    // with its file on disk.
    kinds.push_back(row.failed ? "failed" : row.kind);
    if (row.failed) {
      EXPECT_TRUE(row.audio);
      EXPECT_TRUE(std::filesystem::exists(recording_path(rig.dir.path(), row.id)));
    }
  }
  EXPECT_EQ(kinds, cell.history);
  EXPECT_EQ(pasted, cell.pasted);
  // A cell queues exactly when it expects a .json record, and a queued recording is announced by
  // exactly one pending-changed event.
  const bool queued = cell.files.json > 0;
  EXPECT_EQ(rig.count("pending-changed"), queued ? 1u : 0u);
  // Every stored row is announced once; nothing else is.
  EXPECT_EQ(rig.count("history-changed"), cell.history.size());
}

// Status message for a refusal whose recording was kept: the refusal text followed by " · saved".
const std::string kSaved = std::string(kRefusal) + " \u00b7 saved";

TEST(DictationOutcomes, EveryCellOfTheTable) {
  using M = RecordingMode;
  // Reading the table: a rewrite shows "transcribing" twice, once while listening ends and once
  // for the rewrite request; offline recordings of 0.5 s are queued while 0.4 s ones end idle with
  // nothing; an offline rewrite is never queued; a refused dictation or meeting keeps a failed row
  // with audio, while a refused rewrite, a 0.4 s refusal or a cancelled refusal only shows the
  // refusal; a cancel with a granted session ends idle with nothing kept.
  const std::vector<Cell> cells = {
      // Text
      {"dictation text", M::dictation, Server::grants, "hello world", 1.0, false,
       {status("transcribing", ""), status("done", "")}, {0, 0, 1}, {"dictation"}, "hello world"},
      {"meeting text", M::meeting, Server::grants, "hello world", 1.0, false,
       {status("transcribing", ""), status("done", "meeting")}, {0, 0, 1}, {"meeting"}, std::nullopt},
      {"transform text", M::transform, Server::grants, "make it formal", 1.0, false,
       {status("transcribing", ""), status("transcribing", ""), status("done", "")}, {0, 0, 0}, {"transform"},
       "Rewritten."},
      // Text, but empty
      {"dictation empty", M::dictation, Server::grants, "", 1.0, false,
       {status("transcribing", ""), status("idle", "")}, {}, {}, std::nullopt},
      {"meeting empty", M::meeting, Server::grants, "", 1.0, false,
       {status("transcribing", ""), status("idle", "")}, {}, {}, std::nullopt},
      {"transform empty", M::transform, Server::grants, "", 1.0, false,
       {status("transcribing", ""), status("idle", "")}, {}, {}, std::nullopt},
      // Offline
      {"dictation offline", M::dictation, Server::unreachable, "", 1.0, false, {status("offline", "saved")}, {1, 1, 0},
       {}, std::nullopt},
      {"meeting offline", M::meeting, Server::unreachable, "", 1.0, false,
       {status("offline", "meeting"), status("offline", "saved")}, {1, 1, 0}, {}, std::nullopt},
      {"transform offline", M::transform, Server::unreachable, "", 1.0, false, {status("error", "offline")}, {}, {},
       std::nullopt},
      {"dictation offline 0.4 s", M::dictation, Server::unreachable, "", 0.4, false, {status("idle", "")}, {}, {},
       std::nullopt},
      {"dictation offline 0.5 s", M::dictation, Server::unreachable, "", 0.5, false, {status("offline", "saved")},
       {1, 1, 0}, {}, std::nullopt},
      {"dictation offline cancelled", M::dictation, Server::unreachable, "", 1.0, true, {status("idle", "")}, {}, {},
       std::nullopt},
      // Cancelled
      {"dictation cancelled", M::dictation, Server::grants, "hello world", 1.0, true, {status("idle", "")}, {}, {},
       std::nullopt},
      {"meeting cancelled", M::meeting, Server::grants, "hello world", 1.0, true, {status("idle", "")}, {}, {},
       std::nullopt},
      {"transform cancelled", M::transform, Server::grants, "hello world", 1.0, true, {status("idle", "")}, {}, {},
       std::nullopt},
      // Failed
      {"dictation refused", M::dictation, Server::refuses, "", 1.0, false, {status("error", kSaved)}, {0, 0, 1},
       {"failed"}, std::nullopt},
      {"meeting refused", M::meeting, Server::refuses, "", 1.0, false, {status("error", kSaved)}, {0, 0, 1},
       {"failed"}, std::nullopt},
      {"transform refused", M::transform, Server::refuses, "", 1.0, false, {status("error", kRefusal)}, {}, {},
       std::nullopt},
      {"dictation refused 0.4 s", M::dictation, Server::refuses, "", 0.4, false, {status("error", kRefusal)}, {}, {},
       std::nullopt},
      {"dictation refused cancelled", M::dictation, Server::refuses, "", 1.0, true, {status("error", kRefusal)}, {},
       {}, std::nullopt},
  };
  // Cells run one after another in one test; SCOPED_TRACE in run_cell names the cell whose check
  // failed.
  for (const auto& cell : cells) run_cell(cell);
}

TEST(DictationOutcomes, AQueuedRecordingCarriesItsMeta) {
  DictationRig rig;
  rig.session_reply(json_reply(503, Json{{"error", "down"}}));
  rig.begin(RecordingMode::meeting, "", "other");
  // 0.75 s of audio at the 32,000 bytes per second that the 1.0 s cases show gives the 24,000-byte
  // .pcm checked below.
  rig.speak(0.75);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::meeting, false);
  rig.finish();
  ASSERT_EQ(rig.files(), (Files{1, 1, 0}));
  // Only .json records are read; each names its own .pcm through its "id" field.
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path() / "pending")) {
    if (entry.path().extension() != ".json") continue;
    const Json meta = Json::parse(*read_file(entry.path()));
    EXPECT_EQ(meta["kind"], "meeting");
    EXPECT_EQ(meta["seconds"], 0.75);
    // The clock is not moved after the stop, so its current value is the expected creation time.
    EXPECT_EQ(meta["created"], rig.clock.now_ms());
    const auto pcm = entry.path().parent_path() / (meta["id"].get<std::string>() + ".pcm");
    EXPECT_EQ(read_file(pcm)->size(), 24'000u);
  }
}

TEST(DictationOutcomes, AClockBeforeNineteenSeventyQueuesUnderIdZero) {
  DictationRig rig;
  // Subtracting now_ms + 60,000 leaves the clock at -60,000 ms; after the one-second advance below
  // it is still -59,000 ms, before 1970.
  rig.clock.advance(-std::chrono::milliseconds(rig.clock.now_ms() + 60'000));
  rig.session_reply(json_reply(503, Json{{"error", "down"}}));
  rig.begin(RecordingMode::dictation, "Editor", "work");
  rig.speak(1.0);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::dictation, false);
  rig.finish();
  EXPECT_EQ(rig.statuses(), std::vector<Json>{status("offline", "saved")});
  // With a negative clock both the id and the created time come out as zero, so the record is
  // {"0", "dictation", 0, "Editor", "work", 1.0}.
  EXPECT_EQ(list_pending(rig.dir.path()), (std::vector<Meta>{{"0", "dictation", 0, "Editor", "work", 1.0}}));
  EXPECT_EQ(read_file(rig.dir / "pending" / "0.pcm")->size(), 32'000u);
}

TEST(DictationOutcomes, ARefusalKeepsTheRecordingWhateverTheSettingsSay) {
  DictationRig rig;
  // Both storage settings are off, yet the refusal below still stores a failed row with its audio.
  rig.settings([](Settings& s) {
    s.save_history = false;
    s.keep_audio = false;
  });
  rig.session_reply(json_reply(403, Json{{"code", "plan"}, {"error", kRefusal}}));
  rig.begin(RecordingMode::dictation, "Editor", "work");
  rig.speak(2.0);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::dictation, false);
  rig.finish();
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].failed);
  EXPECT_TRUE(rows[0].audio);
  EXPECT_EQ(rows[0].seconds, 2.0);
  EXPECT_EQ(rows[0].app, "Editor");
  // A 44-byte header plus 2 s × 32,000 bytes = 64,044 bytes.
  EXPECT_EQ(read_file(recording_path(rig.dir.path(), rows[0].id))->size(), 44u + 64'000u);
  EXPECT_EQ(rig.statuses(), std::vector<Json>{status("error", kSaved)});
}

// The meeting's second session is refused while it records: the audio recorded after the limit
// is still part of its kept recording and of its seconds.
TEST(DictationOutcomes, ARefusedRenewalKeepsTheAudioAfterTheLimit) {
  DictationRig rig;
  // Only the first session request gets the 10-second grant; session_reply below answers every
  // later one with the refusal.
  rig.server.server.once("POST", "/api/dictation/app/session", json_reply(200, testing::granted(10)));
  rig.stt.push_script(testing::final_text_script("first part"));
  rig.session_reply(json_reply(403, Json{{"code", "plan"}, {"error", kRefusal}}));
  rig.begin(RecordingMode::meeting);
  rig.speak(7.0);  // 5 s fill the first session; 2 s wait for the refused second
  // No stop_recording here: the refused renewal ends the meeting by itself, as the recording check
  // below shows.
  rig.finish();

  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].failed);
  EXPECT_EQ(rows[0].seconds, 7.0);
  // All 7 s are kept: 44 + 7 × 32,000 = 224,044 bytes, including the 2 s recorded after the limit.
  EXPECT_EQ(read_file(recording_path(rig.dir.path(), rows[0].id))->size(), 44u + 7u * 32'000u);
  EXPECT_FALSE(rig.state.recording.lock()->has_value());  // the refusal stopped the meeting
  EXPECT_EQ(rig.statuses().back(), status("error", kSaved));
}

TEST(DictationOutcomes, KeptRecordingFollowsTheSettings) {
  struct Row {
    bool save_history, keep_audio;
    Files files;
    std::size_t rows;
  };
  // Both on keeps one WAV and one row; keep_audio off keeps the row but no file; save_history off
  // keeps neither, even with keep_audio on.
  for (const auto& row : std::vector<Row>{{true, true, {0, 0, 1}, 1}, {true, false, {}, 1}, {false, true, {}, 0}}) {
    SCOPED_TRACE(std::to_string(row.save_history) + std::to_string(row.keep_audio));
    DictationRig rig;
    rig.settings([&](Settings& s) {
      s.save_history = row.save_history;
      s.keep_audio = row.keep_audio;
    });
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.push_script(testing::final_text_script("hello world"));
    rig.begin(RecordingMode::dictation);
    rig.speak(1.0);
    rig.clock.advance(1s);
    stop_recording(rig.app, RecordingMode::dictation, false);
    rig.finish();
    EXPECT_EQ(rig.files(), row.files);
    EXPECT_EQ(rig.history().size(), row.rows);
    // One history-changed event in every row, including the one that stores no row.
    EXPECT_EQ(rig.count("history-changed"), 1u);
  }
}

TEST(DictationOutcomes, AMeetingKeepsItsAudioUpToThirtyMinutes) {
  // 1800.0 s is the last length whose audio is kept; 1800.1 s keeps the row and its seconds but no
  // audio file.
  for (const double seconds : {1800.0, 1800.1}) {
    SCOPED_TRACE(seconds);
    DictationRig rig;
    // A 4000-second grant covers the whole 30-minute recording in one session.
    rig.session_reply(json_reply(200, testing::granted(4000)));
    rig.stt.push_script(testing::final_text_script("a long meeting"));
    rig.begin(RecordingMode::meeting);
    rig.speak(seconds);
    stop_recording(rig.app, RecordingMode::meeting, false);
    rig.finish();
    auto rows = rig.history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].seconds, seconds);
    EXPECT_EQ(rows[0].audio, seconds <= 1800.0);
    EXPECT_EQ(rig.files(), (Files{0, 0, seconds <= 1800.0 ? 1u : 0u}));
  }
}

TEST(DictationOutcomes, MeetingsOverOneMinuteAreSummarised) {
  struct Row {
    double seconds;
    std::string ui_language;
    std::optional<std::string> request;  // the summary request's body
  };
  // 60.0 s is not summarised and 61.0 s is; a UI language of "auto" sends an empty language in the
  // request body.
  const std::vector<Row> rows = {
      {60.0, "en", std::nullopt},
      {61.0, "en", R"({"language":"en","transcript":"we agreed"})"},
      {61.0, "auto", R"({"language":"","transcript":"we agreed"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.seconds) + " " + row.ui_language);
    DictationRig rig;
    rig.settings([&](Settings& s) {
      s.polish = true;
      s.ui_language = row.ui_language;
    });
    rig.session_reply(json_reply(200, testing::granted(4000)));
    rig.server.server.on("POST", "/api/dictation/app/summarize", json_reply(200, Json{{"text", "The summary."}}));
    rig.stt.push_script(testing::final_text_script("we agreed"));
    rig.begin(RecordingMode::meeting);
    rig.speak(row.seconds);
    stop_recording(rig.app, RecordingMode::meeting, false);
    rig.finish();
    const auto requests = rig.request_bodies("app/summarize");
    auto rows_now = rig.history();
    ASSERT_EQ(rows_now.size(), 1u);
    if (row.request) {
      EXPECT_EQ(requests, std::vector<std::string>{*row.request});
      EXPECT_EQ(rows_now[0].summary, "The summary.");
      // Two announcements: one when the row is stored, one when its summary is added.
      EXPECT_EQ(rig.count("history-changed"), 2u);
    } else {
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(rows_now[0].summary, "");
    }
  }
}

TEST(DictationOutcomes, TransformWithAndWithoutASelection) {
  struct Row {
    const char* name;
    std::optional<std::string> selected;  // none: the front application copies nothing
    Json reply;
    std::string request;
    std::vector<Json> statuses;
    std::optional<std::string> pasted;
    std::string raw;
  };
  // The request carries the transcript as the command and the selection, or "", as text; a reply
  // text is pasted unchanged, spaces included; a blank or non-string text ends in an error with no
  // row; raw joins command and selection with a blank line.
  const std::vector<Row> rows = {
      {"selection", "dear sir", Json{{"text", "  Dear Sir,  "}}, R"({"command":"make it formal","text":"dear sir"})",
       {status("transcribing", ""), status("transcribing", ""), status("done", "")}, "  Dear Sir,  ",
       "make it formal\n\ndear sir"},
      {"no selection", std::nullopt, Json{{"text", "Formal."}}, R"({"command":"make it formal","text":""})",
       {status("transcribing", ""), status("transcribing", ""), status("done", "")}, "Formal.", "make it formal\n\n"},
      {"blank rewrite", "dear sir", Json{{"text", " \n "}}, R"({"command":"make it formal","text":"dear sir"})",
       {status("transcribing", ""), status("transcribing", ""), status("error", "The rewrite came back empty.")},
       std::nullopt, ""},
      {"no text in the reply", "dear sir", Json{{"text", 5}}, R"({"command":"make it formal","text":"dear sir"})",
       {status("transcribing", ""), status("transcribing", ""), status("error", "The rewrite came back empty.")},
       std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DictationRig rig;
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.push_script(testing::final_text_script("make it formal"));
    rig.server.server.on("POST", "/api/dictation/app/transform", json_reply(200, row.reply));
    rig.clipboard.put("kept");
    std::optional<std::string> pasted;
    rig.keys.on_copy([&] {
      // With no selection the clipboard keeps "kept", yet the request sends "" as text, so the old
      // clipboard content is not taken for a selection.
      if (row.selected) rig.clipboard.put(row.selected);
    });
    rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });
    rig.begin(RecordingMode::transform);
    rig.speak(1.0);
    rig.clock.advance(1s);
    stop_recording(rig.app, RecordingMode::transform, false);
    rig.finish();

    EXPECT_EQ(rig.request_bodies("app/transform"), std::vector<std::string>{row.request});
    EXPECT_EQ(rig.statuses(), row.statuses);
    EXPECT_EQ(pasted, row.pasted);
    // In every row the clipboard is back to what the user had before the copy.
    EXPECT_EQ(rig.clipboard.content(), "kept");
    auto history = rig.history();
    if (row.pasted) {
      ASSERT_EQ(history.size(), 1u);
      EXPECT_EQ(history[0].text, *row.pasted);
      EXPECT_EQ(history[0].raw, row.raw);
    } else {
      EXPECT_TRUE(history.empty());
    }
    EXPECT_EQ(rig.files(), Files{});
  }
}

// A 429 reply's "error" field becomes the error status word for word.
TEST(DictationOutcomes, TransformServerErrorIsShownAsItsMessage) {
  DictationRig rig;
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("shorter"));
  rig.server.server.on("POST", "/api/dictation/app/transform", json_reply(429, Json{{"error", "Too many rewrites."}}));
  rig.begin(RecordingMode::transform);
  rig.speak(1.0);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::transform, false);
  rig.finish();
  EXPECT_EQ(rig.statuses().back(), status("error", "Too many rewrites."));
  // Only the copy for the selection is sent: no paste follows a failed rewrite.
  EXPECT_TRUE(rig.keys.sent() == std::vector<std::string>{"copy"});
}

TEST(DictationOutcomes, AStopUnderThreeHundredMillisecondsDiscards) {
  // Both runs speak the same second; only the clock advance before the stop differs: 299 ms ends
  // idle with no row, 300 ms ends done with one row.
  for (const auto& [after, kept] : {std::pair{299ms, false}, std::pair{300ms, true}}) {
    SCOPED_TRACE(after.count());
    DictationRig rig;
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.push_script(testing::final_text_script("hello"));
    rig.begin(RecordingMode::dictation);
    rig.speak(1.0);
    rig.clock.advance(after);
    stop_recording(rig.app, RecordingMode::dictation, false);
    rig.finish();
    EXPECT_EQ(rig.statuses().back(), kept ? status("done", "") : status("idle", ""));
    EXPECT_EQ(rig.history().size(), kept ? 1u : 0u);
  }
}

// The refused recording's WAV cannot be written: its audio waits in the queue instead, and the
// message does not claim that it was saved.
TEST(DictationOutcomes, ARefusalWhoseWavCannotBeWrittenQueuesTheAudio) {
  DictationRig rig;
  // A plain file named "recordings" stands where the folder would be, so the WAV cannot be
  // written.
  ASSERT_TRUE(write_file_atomic(rig.dir / "recordings", "not a folder"));
  rig.session_reply(json_reply(403, Json{{"code", "plan"}, {"error", kRefusal}}));
  rig.begin(RecordingMode::meeting);
  rig.speak(2.0);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::meeting, false);
  rig.finish();

  EXPECT_EQ(rig.statuses(), std::vector<Json>{status("error", kRefusal)});
  EXPECT_EQ(rig.files(), (Files{1, 1, 0}));
  const auto queued = list_pending(rig.dir.path());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "meeting");
  EXPECT_EQ(queued[0].seconds, 2.0);
  // 2 s × 32,000 = 64,000 bytes of PCM in the queue.
  EXPECT_EQ(read_file(rig.dir / "pending" / (queued[0].id + ".pcm"))->size(), 64'000u);
  EXPECT_EQ(rig.count("pending-changed"), 1u);
  auto rows = rig.history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].failed);
  // The failed row is still stored, but with no audio of its own.
  EXPECT_FALSE(rows[0].audio);
}

// The queued recording's record cannot be written: an error instead of "saved", and the audio
// stays for the next start to queue.
TEST(DictationOutcomes, AnOfflineRecordingWhoseRecordCannotBeWrittenKeepsItsAudio) {
  DictationRig rig;
  rig.session_reply(json_reply(503, Json{{"error", "Service unavailable"}}));
  rig.begin(RecordingMode::dictation, "Editor", "work");
  // Polls every 2 ms, for up to 20 s, until the recording's .pcm appears in the queue folder while
  // it is still recording.
  std::filesystem::path pcm;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pcm.empty() && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(rig.dir / "pending", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".pcm") pcm = it->path();
    if (pcm.empty()) std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(pcm.empty()) << "the recording made no queue file";
  auto json = pcm;
  json.replace_extension("json");
  // A folder at the .json path makes writing the record fail at the stop.
  ASSERT_TRUE(std::filesystem::create_directory(json));  // in the way of the record
  rig.speak(1.0);
  rig.clock.advance(1s);
  stop_recording(rig.app, RecordingMode::dictation, false);
  rig.finish();

  const auto statuses = rig.statuses();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["state"], "error");
  EXPECT_NE(statuses[0]["message"], "");
  EXPECT_EQ(rig.count("pending-changed"), 0u);
  // The 32,000 bytes of the one-second recording stay on disk even though their record failed.
  EXPECT_EQ(read_file(pcm)->size(), 32'000u);

  std::filesystem::remove(json);
  // Once the folder is gone, the orphaned .pcm is queued under its own file stem, with its 1.0 s
  // of audio.
  adopt_orphaned_recordings(rig.dir.path());
  const auto queued = list_pending(rig.dir.path());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].id, pcm.stem().string());
  EXPECT_EQ(queued[0].seconds, 1.0);
}

// The queue file cannot be created: the recording and its transcription go on, no audio is
// kept or queued, and the user is told why in words instead of an idle status.
TEST(DictationOutcomes, WithoutAQueueFileTheUserIsToldWhy) {
  struct Row {
    const char* name;
    Server server;
    std::vector<Json> statuses;
    std::vector<std::string> history;
    std::optional<std::string> pasted;
  };
  // The messages end in "Not a directory." because "pending" is a plain file; with a granted
  // session the text still lands, and the error follows the done status.
  const std::vector<Row> rows = {
      {"text is still delivered, the recording not kept",
       Server::grants,
       {status("transcribing", ""), status("done", ""),
        status("error", "The recording could not be kept: Not a directory.")},
       {"dictation"},
       "hello world"},
      {"offline: the recording is lost, and said so",
       Server::unreachable,
       {status("error", "The recording could not be saved: Not a directory.")},
       {},
       std::nullopt},
      {"a refusal keeps nothing, and says so",
       Server::refuses,
       {status("error", std::string(kRefusal) + " \u00b7 The recording could not be saved: Not a directory.")},
       {},
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DictationRig rig;
    ASSERT_TRUE(write_file_atomic(rig.dir / "pending", "not a folder"));
    switch (row.server) {
      case Server::grants: rig.session_reply(json_reply(200, testing::granted(3600))); break;
      case Server::unreachable: rig.session_reply(json_reply(503, Json{{"error", "Service unavailable"}})); break;
      case Server::refuses: rig.session_reply(json_reply(403, Json{{"code", "plan"}, {"error", kRefusal}})); break;
    }
    rig.stt.push_script(testing::final_text_script("hello world"));
    std::optional<std::string> pasted;
    rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });
    rig.begin(RecordingMode::dictation, "Editor");
    rig.speak(1.0);
    rig.clock.advance(1s);
    stop_recording(rig.app, RecordingMode::dictation, false);
    rig.finish();

    EXPECT_EQ(rig.statuses(), row.statuses);
    EXPECT_EQ(pasted, row.pasted);
    std::vector<std::string> kinds;
    for (const auto& stored : rig.history()) {
      kinds.push_back(stored.kind);
      EXPECT_FALSE(stored.audio);
      EXPECT_EQ(stored.seconds, 1.0);  // the session's seconds, not the file's
    }
    EXPECT_EQ(kinds, row.history);
    EXPECT_EQ(rig.files(), Files{});
    // The file blocking the queue folder is left exactly as it was.
    EXPECT_EQ(*read_file(rig.dir / "pending"), "not a folder");
  }
}

// One recording from the shortcut to the paste: the front application goes with a dictation's
// row (a rewrite never looks at windows), the statuses run from listening to done, and the
// clipboard gets its text back.
TEST(DictationRoad, FromTheShortcutToThePaste) {
  struct Row {
    const char* name;
    bool hold;
    const char* key;
    std::vector<ShortcutState> presses;  // the events after the first press
    std::vector<Json> statuses;
    std::string pasted;
    std::string kind, app;
    double seconds;
    bool audio;
    Files files;
    int window_looks;
  };
  using S = ShortcutState;
  // A held key stops on its release; a toggled key needs a release and a second press. Only
  // dictation looks at the front window once and stores its name, 1.5 s and audio; the rewrite row
  // has no app, 0 seconds and no audio.
  const std::vector<Row> rows = {
      {"dictation held", true, "CapsLock", {S::released},
       {status("listening", ""), status("transcribing", ""), status("done", "")}, "hello world", "dictation",
       "Thunderbird", 1.5, true, {0, 0, 1}, 1},
      {"rewrite toggled", false, "CommandOrControl+Alt+Space", {S::released, S::pressed},
       {status("listening", "transform"), status("transcribing", ""), status("transcribing", ""), status("done", "")},
       "Formal.", "transform", "", 0, false, {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DictationRig rig;
    rig.settings([&](Settings& s) { s.hold_to_talk = row.hold; });
    // Shortcut events reach the program only through on_shortcut_event, as a real key press would.
    rig.shortcuts.set_handler([&rig](const ShortcutEvent& event) { on_shortcut_event(rig.app, event); });
    rig.front_window.set(FrontWindowInfo{"Thunderbird", "Inbox", "", 42, 800, 600});
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.push_script(testing::final_text_script("hello world"));
    rig.server.server.on("POST", "/api/dictation/app/transform", json_reply(200, Json{{"text", "Formal."}}));
    rig.clipboard.put("mine");
    std::optional<std::string> pasted;
    rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });
    rig.keys.on_copy([&] { rig.clipboard.put("dear sir"); });

    rig.shortcuts.fire(row.key, ShortcutState::pressed);
    // The first press alone must start a recording.
    ASSERT_TRUE(rig.state.recording.lock()->has_value());
    rig.speak(1.5);
    rig.clock.advance(2s);
    for (const auto state : row.presses) rig.shortcuts.fire(row.key, state);
    // After the row's key events the recording must be over.
    EXPECT_FALSE(rig.state.recording.lock()->has_value());
    rig.server.server.release();
    // Waits up to 60 s for the first status that is neither listening nor transcribing, the one
    // that ends the recording.
    ASSERT_TRUE(rig.events.wait_for(
        [](const fakes::Event& e) {
          return e.name == "status" && e.payload["state"] != "listening" && e.payload["state"] != "transcribing";
        },
        60s));

    EXPECT_EQ(rig.statuses(), row.statuses);
    EXPECT_EQ(pasted, row.pasted);
    EXPECT_EQ(rig.clipboard.content(), "mine");
    EXPECT_TRUE(rig.shortcuts.registered().empty());  // Escape went with the recording
    EXPECT_EQ(rig.front_window.looks(), row.window_looks);
    auto rows_now = rig.history();
    ASSERT_EQ(rows_now.size(), 1u);
    EXPECT_EQ(rows_now[0].kind, row.kind);
    EXPECT_EQ(rows_now[0].text, row.pasted);
    EXPECT_EQ(rows_now[0].app, row.app);
    EXPECT_EQ(rows_now[0].seconds, row.seconds);
    EXPECT_EQ(rows_now[0].audio, row.audio);
    EXPECT_EQ(rig.files(), row.files);
  }
}

// With no device token the task ends before anything shows: no events, no files and no server
// requests.
TEST(DictationOutcomes, NoDeviceTokenEndsTheTaskSilently) {
  DictationRig rig;
  clear_device_token(rig.keychain);
  rig.begin(RecordingMode::dictation);
  rig.speak(1.0);
  stop_recording(rig.app, RecordingMode::dictation, false);
  rig.finish();
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_EQ(rig.files(), Files{});
  EXPECT_TRUE(rig.server.server.requests().empty());
}

}  // namespace
}  // namespace orvale
