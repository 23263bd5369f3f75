// What a recording leaves on disk when the program ends at the wrong moment or the disk refuses
// to take it: stored exactly once, and never lost without a word.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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

namespace fs = std::filesystem;

// Stands for the end of the program at a checkpoint: nothing after it runs.
struct Killed {};

// One recording of `mode` and `seconds`, stopped by its shortcut.
void record(DictationRig& rig, RecordingMode mode, double seconds) {
  rig.begin(mode, mode == RecordingMode::dictation ? "Editor" : "", mode == RecordingMode::dictation ? "work" : "other");
  rig.speak(seconds);
  rig.clock.advance(1s);
  stop_recording(rig.app, mode, false);
}

// The program ends right after a live recording's row was stored, before its queue file went;
// the next start adopts the file and the recovery finds the recording already stored.
TEST(StoringOnce, ARecordingStoppedBetweenItsRowAndItsFileIsNotStoredAgain) {
  for (RecordingMode mode : {RecordingMode::dictation, RecordingMode::meeting}) {
    SCOPED_TRACE(mode == RecordingMode::meeting ? "meeting" : "dictation");
    DictationRig rig;
    rig.settings([](Settings& s) { s.keep_audio = true; });
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.set_default_script(testing::final_text_script("said once"));
    rig.app.hooks.on_checkpoint = [](std::string_view point) {
      if (point == "row-stored") throw Killed{};
    };
    record(rig, mode, 1.0);
    rig.server.server.release();
    ASSERT_TRUE(rig.task.wait_for(60s));
    EXPECT_THROW(rig.task.get(), Killed);
    ASSERT_EQ(rig.history().size(), 1u);
    EXPECT_EQ(rig.files(), (Files{1, 0, 0}));  // the .pcm is left behind

    // The next start.
    rig.app.hooks.on_checkpoint = nullptr;
    adopt_orphaned_recordings(rig.dir.path());
    const auto queued = list_pending(rig.dir.path());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, mode == RecordingMode::meeting ? "meeting" : "dictation");
    const auto connections = rig.stt.connections().size();
    recover_pending(rig.app);
    EXPECT_EQ(rig.stt.connections().size(), connections);  // not transcribed again
    EXPECT_EQ(rig.history().size(), 1u);
    EXPECT_EQ(rig.files(), Files{});
  }
}

// The queue file takes nothing: a full disk behind a file that opened, or a folder that cannot
// be written at all. The recording keeps its length and the user is told why.
TEST(StoringFailures, AQueueFileThatTakesNothingIsSaidInWords) {
  enum class Disk { full, read_only };
  struct Row {
    const char* name;
    Disk disk;
    bool online;
    std::vector<Json> statuses;
    Files files;
    std::vector<std::string> history;
  };
  const std::vector<Row> rows = {
      {"full disk, offline: what the file holds waits in the queue",
       Disk::full,
       false,
       {status("error", "Only part of the recording could be saved: No space left on device.")},
       {1, 1, 0},
       {}},
      {"read-only folder, offline: lost, and said so",
       Disk::read_only,
       false,
       {status("error", "The recording could not be saved: Read-only file system.")},
       {},
       {}},
      {"full disk, online: the text is delivered and stored, the recording not kept",
       Disk::full,
       true,
       {status("transcribing", ""), status("done", ""),
        status("error", "The recording could not be kept: No space left on device.")},
       {},
       {"hello world"}},
      {"read-only folder, online: the same",
       Disk::read_only,
       true,
       {status("transcribing", ""), status("done", ""),
        status("error", "The recording could not be kept: Read-only file system.")},
       {},
       {"hello world"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DictationRig rig;
    rig.settings([](Settings& s) { s.keep_audio = true; });
    rig.app.hooks.create_queue_file = [disk = row.disk](const fs::path& path) -> Result<std::optional<BufferedFile>> {
      if (disk == Disk::read_only) return fail(std::strerror(EROFS));
      // The name is taken as on a real disk; every byte written goes to a device that is full.
      auto name = BufferedFile::create_new(path);
      if (!name || !*name) return name;
      auto full = BufferedFile::adopt(std::fopen("/dev/full", "wbe"));
      if (!full) return full.error();
      return std::optional<BufferedFile>(std::move(full).value());
    };
    if (row.online)
      rig.session_reply(json_reply(200, testing::granted(3600)));
    else
      rig.session_reply(json_reply(503, Json{{"error", "Service unavailable"}}));
    rig.stt.push_script(testing::final_text_script("hello world"));
    std::optional<std::string> pasted;
    rig.keys.on_paste([&] { pasted = rig.clipboard.content(); });

    record(rig, RecordingMode::dictation, 2.0);
    rig.finish();

    EXPECT_EQ(rig.statuses(), row.statuses);
    EXPECT_EQ(rig.files(), row.files);
    std::vector<std::string> texts;
    for (const auto& stored : rig.history()) texts.push_back(stored.text);
    EXPECT_EQ(texts, row.history);
    EXPECT_EQ(pasted.has_value(), row.online);
  }
}

// A history that cannot store the meeting's row leaves its audio in the queue for the recovery.
TEST(StoringFailures, AMeetingWhoseRowCannotBeStoredWaitsInTheQueue) {
  DictationRig rig;
  {
    auto db = rig.state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(),
                           "CREATE TRIGGER full BEFORE INSERT ON history BEGIN SELECT RAISE(FAIL, 'database or disk "
                           "is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  rig.session_reply(json_reply(200, testing::granted(3600)));
  rig.stt.push_script(testing::final_text_script("we decided"));
  record(rig, RecordingMode::meeting, 1.0);
  rig.finish();

  EXPECT_EQ(rig.statuses(),
            (std::vector<Json>{status("transcribing", ""),
                               status("error", "The meeting could not be saved in the history: database or disk is "
                                               "full. Its recording waits in the queue.")}));
  EXPECT_EQ(rig.files(), (Files{1, 1, 0}));
  const auto queued = list_pending(rig.dir.path());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "meeting");
  EXPECT_EQ(rig.count("pending-changed"), 1u);
}

// While it records, a recording's start record says what it is; it goes with the recording.
TEST(StartRecord, WrittenWhenTheRecordingStartsAndGoneWhenItEnds) {
  for (RecordingMode mode : {RecordingMode::dictation, RecordingMode::meeting, RecordingMode::transform}) {
    DictationRig rig;
    rig.session_reply(json_reply(200, testing::granted(3600)));
    rig.stt.push_script(testing::final_text_script("words"));
    rig.server.server.on("POST", "/api/dictation/app/transform", json_reply(200, Json{{"text", "Rewritten."}}));
    rig.begin(mode, mode == RecordingMode::dictation ? "Editor" : "", mode == RecordingMode::dictation ? "work" : "other");
    ASSERT_TRUE(rig.server.server.wait_for_requests(1));  // the session is asked for: the files are there

    std::vector<fs::path> infos;
    for (const auto& entry : fs::directory_iterator(rig.dir / "pending"))
      if (entry.path().extension() == ".info") infos.push_back(entry.path());
    ASSERT_EQ(infos.size(), 1u);
    auto start = parse_meta(read_file(infos[0]).value());
    ASSERT_TRUE(start) << start.message();
    const char* kind = mode == RecordingMode::dictation ? "dictation"
                       : mode == RecordingMode::meeting ? "meeting"
                                                        : "transform";
    SCOPED_TRACE(kind);
    EXPECT_EQ(start->kind, kind);
    EXPECT_EQ(start->app, mode == RecordingMode::dictation ? "Editor" : "");
    EXPECT_EQ(start->category, mode == RecordingMode::dictation ? "work" : "other");
    EXPECT_TRUE(fs::exists(infos[0].replace_extension("pcm")));

    rig.speak(1.0);
    rig.clock.advance(1s);
    stop_recording(rig.app, mode, false);
    rig.finish();
    EXPECT_FALSE(fs::exists(infos[0].replace_extension("info")));
  }
}

}  // namespace
}  // namespace orvale
