/*
 * Checks the on-disk queue for recordings. A recording streams 16-bit samples into
 * pending/<id>.pcm through a PendingWriter, and the writer then either becomes a WAV under
 * recordings/, gets a pending/<id>.json record that queues it, or is discarded. The tests run that
 * sequence against real files in a temporary folder: create_pending_writer,
 * write_recording_samples, then one of save_pending_meta, pending_to_wav, keep_recording or
 * discard_pending_audio. They check what each failing step keeps or drops. They also cover
 * start-up recovery through adopt_orphaned_recordings, listing and deleting queued ids, bounded
 * reads of stored files, and replaying stored samples as timed chunks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include <fstream>

#include "core/engine/offline_queue.h"
#include "core/engine/wav_header.h"
#include "core/store/history_rows.h"
#include "core/util/file_io.h"
#include "support/app_rig.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Encodes samples the way the queue files hold them: two bytes per sample, low byte first, taken
// from the unsigned bit pattern. So -1 becomes ff ff and 0x1234 becomes 34 12.
std::string bytes_of(const AudioChunk& samples) {
  std::string out;
  for (auto s : samples) {
    out += static_cast<char>(static_cast<std::uint16_t>(s) & 0xff);
    out += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
  }
  return out;
}

// A writer that has written `samples`, as a recording leaves it.
PendingWriter recorded(const fs::path& data_dir, std::int64_t id, const AudioChunk& samples) {
  auto writer = create_pending_writer(data_dir, id);
  write_recording_samples(writer, samples);
  return writer;
}

// Writes a fixture file atomically. Because this is an ASSERT inside a void helper, a failure
// returns only from this helper; the calling test goes on but is marked failed.
void put(const fs::path& path, const std::string& bytes) { ASSERT_TRUE(write_file_atomic(path, bytes)); }

TEST(WavHeader, FortyFourBytesOfMonoSixteenKilohertzPcm) {
  // The four bytes of this size all differ, so a wrong byte order or placement in the header shows
  // up in the comparison.
  const auto header = wav_header(0x01020304);
  // The explicit length 44 is needed because the literal holds zero bytes, which would cut a plain
  // C-string constructor short.
  const std::string expected("RIFF\x28\x03\x02\x01WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00"
                             "\x00\x7d\x00\x00\x02\x00\x10\x00"
                             "data\x04\x03\x02\x01",
                             44);
  EXPECT_EQ(std::string(header.begin(), header.end()), expected);
}

TEST(QueueFiles, PathsOfTheFolders) {
  // recording_path only composes recordings/<id>.wav under the data folder and needs nothing on
  // disk.
  EXPECT_EQ(recording_path("/d", 42), fs::path("/d/recordings/42.wav"));
  TempDir dir;
  // pending_dir creates the pending folder, including its missing parent a, and returns the
  // folder's path.
  EXPECT_EQ(pending_dir(dir.path() / "a"), dir / "a" / "pending");
  EXPECT_TRUE(fs::is_directory(dir / "a" / "pending"));
}

TEST(PendingWriterFiles, ATakenIdMovesOnByOneMillisecond) {
  TempDir dir;
  // Id 1000 is free, so the first writer gets it and opens pending/1000.pcm.
  auto first = recorded(dir.path(), 1000, {1, 2});
  put(dir / "pending" / "1001.json", "{}");  // a queued recording whose .pcm is gone
  // Asked for 1000 again, the writer skips 1000, whose .pcm the first writer holds. It also skips
  // 1001, which has only a .json but still counts as taken, and lands on 1002.
  auto second = recorded(dir.path(), 1000, {3});
  EXPECT_EQ(first.id, "1000");
  EXPECT_EQ(second.id, "1002");
  EXPECT_EQ(second.path, dir / "pending" / "1002.pcm");
  // Resetting the file handles closes them, which flushes buffered samples before the files are
  // read.
  first.writer.reset();
  second.writer.reset();
  EXPECT_EQ(*read_file(first.path), bytes_of({1, 2}));  // not truncated by the second recording
  EXPECT_EQ(*read_file(second.path), bytes_of({3}));
  // umask can only be read by setting it, so it is set to 0 and the old value is restored at once.
  // New files are expected to get 0666 minus the mask; a mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(first.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(PendingWriterFiles, NoFolderGivesAWriterWithoutAFile) {
  TempDir dir;
  // A regular file named pending makes creating the folder fail.
  put(dir / "pending", "not a folder");
  auto writer = create_pending_writer(dir.path(), 7);
  // The writer has no file but keeps the requested id.
  EXPECT_FALSE(writer.writer);
  EXPECT_EQ(writer.id, "7");
}

// Every id from the start on is taken, so the writer gets no file; finishing it must leave the
// queued recording whose id it started from alone.
TEST(PendingWriterFiles, AWriterWithoutAFileLeavesTheQueuedRecordingOfItsIdAlone) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  put(pending / "1000.pcm", bytes_of({7, 8}));
  // Fills 2000 ids with records; the writer created below is expected to end up without a file
  // rather than take a name past them.
  for (int id = 1000; id < 3000; ++id) std::ofstream(pending / (std::to_string(id) + ".json")) << "{}";
  // Reads the queued audio of id 1000 and turns a missing file into a marker string. A deletion
  // then fails the comparison instead of dereferencing an empty result.
  const auto queued_audio = [&] {
    auto bytes = read_file(pending / "1000.pcm");
    return bytes ? *bytes : std::string("(gone)");
  };

  auto discarded = create_pending_writer(dir.path(), 1000);
  ASSERT_FALSE(discarded.writer);
  // Discarding a writer without a file must not delete pending/1000.pcm, even though the writer's
  // id is 1000.
  discard_pending_audio(std::move(discarded));
  EXPECT_EQ(queued_audio(), bytes_of({7, 8}));

  auto kept = create_pending_writer(dir.path(), 1000);
  // Conversion fails, writes no WAV and does not consume the queued 1000.pcm.
  EXPECT_FALSE(pending_to_wav(kept, dir / "recordings" / "1.wav"));
  EXPECT_FALSE(fs::exists(dir / "recordings" / "1.wav"));
  EXPECT_EQ(queued_audio(), bytes_of({7, 8}));

  auto queued = create_pending_writer(dir.path(), 1000);
  // Saving a record for the fileless writer fails and must not overwrite the existing 1000.json.
  EXPECT_FALSE(save_pending_meta(std::move(queued), Meta{"1000", "dictation", 1, "", "other", 0}).ok());
  EXPECT_EQ(*read_file(pending / "1000.json"), "{}");
}

TEST(PendingWriterFiles, DiscardDeletesThePcm) {
  TempDir dir;
  auto writer = recorded(dir.path(), 1, {1});
  // The path is copied first because the writer is moved into discard_pending_audio.
  const auto path = writer.path;
  discard_pending_audio(std::move(writer));
  EXPECT_FALSE(fs::exists(path));
}

TEST(PendingWriterFiles, SavedMetaQueuesTheRecording) {
  TempDir dir;
  // 8000 samples of two bytes each give the 16000-byte .pcm checked below. The id becomes the file
  // stem.
  auto writer = recorded(dir.path(), 1700000000000, AudioChunk(8000, 5));
  const Meta meta{writer.id, "dictation", 1700000001000, "Slack", "work", 0.5};
  ASSERT_TRUE(save_pending_meta(std::move(writer), meta).ok());
  // The record is stored exactly as meta_to_json writes it, under <id>.json next to the audio.
  EXPECT_EQ(*read_file(dir / "pending" / "1700000000000.json"), meta_to_json(meta));
  EXPECT_EQ(read_file(dir / "pending" / "1700000000000.pcm")->size(), 16000u);
  // Once both files exist, list_pending returns the record, so the recording is queued.
  EXPECT_EQ(list_pending(dir.path()), std::vector<Meta>{meta});
}

TEST(PendingWriterFiles, AMetaThatCannotBeWrittenIsAnErrorAndKeepsTheAudio) {
  TempDir dir;
  auto writer = recorded(dir.path(), 5, {1, 2, 3});
  fs::create_directory(dir / "pending" / "5.json");  // a folder in the way
  // The .pcm is already written, so a failed record write must leave it where
  // adopt_orphaned_recordings can later queue it.
  auto saved = save_pending_meta(std::move(writer), Meta{"5", "dictation", 6, "", "other", 0});
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(*read_file(dir / "pending" / "5.pcm"), bytes_of({1, 2, 3}));
}

TEST(PendingWriterFiles, WavIsHeaderThenSamplesAndThePcmGoes) {
  TempDir dir;
  const AudioChunk samples = {0, 1, -1, 32767, -32768};
  auto writer = recorded(dir.path(), 9, samples);
  // Neither deep nor recordings exists, so pending_to_wav must create the parent folders.
  const auto wav = dir / "deep" / "recordings" / "3.wav";
  EXPECT_TRUE(pending_to_wav(writer, wav));
  // Five samples are ten bytes, so the header is built for a 10-byte data chunk; wav_header takes
  // the data size in bytes. On success the .pcm is removed.
  const auto header = wav_header(10);
  EXPECT_EQ(*read_file(wav), std::string(header.begin(), header.end()) + bytes_of(samples));
  EXPECT_FALSE(fs::exists(writer.path));
}

TEST(PendingWriterFiles, AnEmptyRecordingGivesAHeaderOnly) {
  TempDir dir;
  // With no samples, the data size is 0 and the WAV is the header alone, still written into a new
  // folder r.
  auto writer = recorded(dir.path(), 9, {});
  ASSERT_TRUE(pending_to_wav(writer, dir / "r" / "1.wav"));
  const auto header = wav_header(0);
  EXPECT_EQ(*read_file(dir / "r" / "1.wav"), std::string(header.begin(), header.end()));
}

TEST(PendingWriterFiles, AWavThatCannotBeWrittenKeepsThePcm) {
  TempDir dir;
  struct Row {
    const char* name;
    fs::path wav;
  };
  // A regular file used as a parent directory makes the first row's path unwritable.
  put(dir / "file", "x");
  // Three ways for writing to fail: a file where a folder should be, an existing directory at the
  // target path, and a device whose writes report no space.
  const std::vector<Row> rows = {
      {"parent is a file", dir / "file" / "1.wav"},
      {"the wav is a folder", dir.path()},
      {"the device is full", "/dev/full"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row reuses id 20. This works only because delete_pending at the end of the previous row
    // freed both files.
    auto writer = recorded(dir.path(), 20, AudioChunk(5000, 1));
    EXPECT_FALSE(pending_to_wav(writer, row.wav));
    // 5000 samples are 10000 bytes, and the .pcm must be untouched by the failed conversion.
    EXPECT_EQ(read_file(writer.path)->size(), 10000u);
    // Still queueable.
    ASSERT_TRUE(save_pending_meta(std::move(writer), Meta{"20", "meeting", 1, "", "other", 0.3125}).ok());
    EXPECT_EQ(list_pending(dir.path()).size(), 1u);
    // Clears the queue so the next row starts empty.
    delete_pending(dir.path(), "20");
  }
}

TEST(KeepRecording, WavOnlyForAStoredRowWithBothSettingsOn) {
  struct Row {
    const char* name;
    bool store_row;
    bool save_history;
    bool keep_audio;
    bool kept;
  };
  // Only the first row has a stored history row with saving of history and keeping of audio both
  // on. Each other row turns exactly one of the three off.
  const std::vector<Row> rows = {
      {"kept", true, true, true, true},
      {"row id 0", false, true, true, false},
      {"history off", true, false, true, false},
      {"keep_audio off", true, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::AppRig rig;
    // Rows that skip insert_history pass id 0.
    std::int64_t id = 0;
    if (row.store_row) id = *insert_history(rig.state, "dictation", "t", "t", "", "other", 1.0);
    auto writer = recorded(rig.dir.path(), 3, {4, 5});
    const auto pcm = writer.path;
    // keep_recording consumes the writer in every row and returns whether the WAV was kept.
    EXPECT_EQ(keep_recording(rig.state, std::move(writer), id, row.save_history, row.keep_audio), row.kept);
    // The .pcm is removed whether or not the audio is kept.
    EXPECT_FALSE(fs::exists(pcm));
    EXPECT_EQ(fs::exists(recording_path(rig.dir.path(), id)), row.kept);
    if (row.store_row) {
      // The history row's audio flag is set only when the WAV was written.
      EXPECT_EQ(get_history_entry(rig.state, id)->audio, row.kept);
    }
  }
}

TEST(KeepRecording, AWavThatCannotBeWrittenDeletesThePcmAndLeavesTheFlag) {
  testing::AppRig rig;
  const auto id = *insert_history(rig.state, "dictation", "t", "t", "", "other", 1.0);
  // A file named recordings blocks the folder the WAV would go into.
  put(rig.dir / "recordings", "not a folder");
  auto writer = recorded(rig.dir.path(), 3, {4, 5});
  const auto pcm = writer.path;
  // The write fails, yet the .pcm is still removed and the stored row's audio flag stays off.
  EXPECT_FALSE(keep_recording(rig.state, std::move(writer), id, true, true));
  EXPECT_FALSE(fs::exists(pcm));
  EXPECT_FALSE(get_history_entry(rig.state, id)->audio);
}

TEST(ListPending, OldestFirstAndOnlyReadableFilesNamedAfterTheirId) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  // early is expected before late, so the list is sorted by created and not by id or file name.
  const Meta late{"100", "dictation", 100, "", "other", 1};
  const Meta early{"50", "meeting", 50, "", "other", 2};
  put(pending / "100.json", meta_to_json(late));
  put(pending / "50.json", meta_to_json(early));
  // Each file from here on must be skipped: text that is not JSON, an id holding path parts, and a
  // record whose id differs from its file name. So are an upper-case extension, a temporary-file
  // suffix and a directory named like a record.
  put(pending / "7.json", "{broken");
  put(pending / "8.json", meta_to_json(Meta{"../../elsewhere", "dictation", 1, "", "other", 1}));
  put(pending / "9.json", meta_to_json(Meta{"10", "dictation", 1, "", "other", 1}));
  put(pending / "11.JSON", meta_to_json(Meta{"11", "dictation", 1, "", "other", 1}));
  put(pending / "12.json.tmp", meta_to_json(Meta{"12", "dictation", 1, "", "other", 1}));
  fs::create_directory(pending / "13.json");
  EXPECT_EQ(list_pending(dir.path()), (std::vector<Meta>{early, late}));
  EXPECT_TRUE(fs::exists(pending / "7.json"));  // skipped, not deleted
}

TEST(ListPending, EqualCreatedKeepTheListingOrder) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  // All six records share created 7, so only how the sort treats ties decides their order.
  for (int i = 0; i < 6; ++i)
    put(pending / (std::to_string(i) + ".json"), meta_to_json(Meta{std::to_string(i), "dictation", 7, "", "other", 0}));
  std::vector<std::string> listed;
  // Directory iteration order is unspecified, so the expected order is taken from an actual
  // listing rather than written out. list_pending must keep that order for equal created values.
  for (const auto& entry : fs::directory_iterator(pending)) listed.push_back(entry.path().stem().string());
  std::vector<std::string> ids;
  for (const auto& meta : list_pending(dir.path())) ids.push_back(meta.id);
  EXPECT_EQ(ids, listed);
}

TEST(DeletePending, BothFilesOfAPlainIdOnly) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  put(pending / "5.pcm", "a");
  put(pending / "5.json", "b");
  // x.pcm and x.json sit one level above pending, where an id with parent-directory parts could
  // reach them.
  put(dir / "x.pcm", "outside");
  put(dir / "x.json", "outside");
  delete_pending(dir.path(), "5");
  EXPECT_FALSE(fs::exists(pending / "5.pcm"));
  EXPECT_FALSE(fs::exists(pending / "5.json"));
  // Ids that are empty, are dot names, or contain slashes, backslashes or a NUL byte must delete
  // nothing. The two-argument constructor keeps the NUL in the string. The pending folder itself
  // must survive the ids . and the empty one.
  for (const std::string& id : std::vector<std::string>{"../x", "..", ".", "", "a/../../x", "..\\x", std::string("x\0", 2)}) {
    SCOPED_TRACE(id);
    delete_pending(dir.path(), id);
  }
  EXPECT_TRUE(fs::exists(dir / "x.pcm"));
  EXPECT_TRUE(fs::exists(dir / "x.json"));
  EXPECT_TRUE(fs::exists(pending));
}

TEST(DeletePending, AnIdWithoutFilesLeavesAnEmptyFolder) {
  TempDir dir;
  // An unknown id deletes nothing, yet the pending folder exists afterwards, so delete_pending
  // creates it when it is missing.
  delete_pending(dir.path(), "123");
  EXPECT_TRUE(fs::is_directory(dir / "pending"));
}

TEST(AdoptOrphanedRecordings, APcmWithoutJsonIsQueuedAsADictation) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  put(pending / "1700000000000.pcm", std::string(48001, 'a'));  // 1.5 s and an odd byte
  put(pending / "1700000005000.pcm", "queued already");
  const Meta queued{"1700000005000", "meeting", 1700000009000, "", "other", 9};
  put(pending / "1700000005000.json", meta_to_json(queued));
  put(pending / "notes.txt", "not audio");
  adopt_orphaned_recordings(dir.path());
  // Audio is 32000 bytes per second, so 48001 bytes give 1.5 s with the odd byte left out. The
  // orphan gets created from its id, an empty app and category other. The already queued 5000
  // keeps its own record, and notes.txt, not being a .pcm, gets none.
  EXPECT_EQ(list_pending(dir.path()),
            (std::vector<Meta>{{"1700000000000", "dictation", 1700000000000, "", "other", 1.5}, queued}));
  EXPECT_FALSE(fs::exists(pending / "notes.json"));
}

// What a recording cut short leaves behind, and what start-up makes of it.
TEST(AdoptOrphanedRecordings, EachRecordingComesBackAsWhatItWas) {
  const std::string id = "1700000000000";
  const std::string samples(32000, 'a');  // 1 s
  // A start record is the <id>.info file, in the same JSON form as a queue record, with 0 seconds.
  auto start = [&](const char* kind, const char* app, const char* category) {
    return meta_to_json(Meta{id, kind, 1700000000000, app, category, 0});
  };
  struct Row {
    const char* name;
    std::optional<std::string> start_record;
    std::optional<Meta> queued;  // nothing: the .pcm is gone
  };
  // Kind, app and category come from a readable start record. With none, or an unreadable one, the
  // defaults apply: dictation, an empty app and other. A transform is never queued, and its .pcm
  // is deleted.
  const std::vector<Row> rows = {
      {"no start record (an older version)", std::nullopt, Meta{id, "dictation", 1700000000000, "", "other", 1}},
      {"a dictation keeps its app", start("dictation", "Mail", "email"),
       Meta{id, "dictation", 1700000000000, "Mail", "email", 1}},
      {"a meeting stays a meeting", start("meeting", "", "other"), Meta{id, "meeting", 1700000000000, "", "other", 1}},
      {"a transform is never queued", start("transform", "", "other"), std::nullopt},
      {"an unreadable start record", std::string("{garbage"), Meta{id, "dictation", 1700000000000, "", "other", 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto pending = pending_dir(dir.path());
    put(pending / (id + ".pcm"), samples);
    if (row.start_record) put(pending / (id + ".info"), *row.start_record);
    adopt_orphaned_recordings(dir.path());
    const auto queued = list_pending(dir.path());
    // seconds is 1 in every queued row because the 32000-byte audio sets it, whatever the start
    // record holds.
    EXPECT_EQ(queued, row.queued ? std::vector<Meta>{*row.queued} : std::vector<Meta>{});
    EXPECT_EQ(fs::exists(pending / (id + ".pcm")), row.queued.has_value());
    // The .info is removed in every row, whether it was used or not.
    EXPECT_FALSE(fs::exists(pending / (id + ".info")));
  }
}

TEST(AdoptOrphanedRecordings, StartRecordsOfQueuedOrVanishedRecordingsGo) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  const Meta queued{"5", "meeting", 9, "", "other", 1};
  put(pending / "5.pcm", "ab");
  put(pending / "5.json", meta_to_json(queued));
  // 5.info describes a dictation from Mail, but the existing 5.json wins unchanged.
  put(pending / "5.info", meta_to_json(Meta{"5", "dictation", 5, "Mail", "email", 0}));
  // 6.info has no .pcm, so there is nothing to queue and it is just removed.
  put(pending / "6.info", meta_to_json(Meta{"6", "transform", 6, "", "other", 0}));
  adopt_orphaned_recordings(dir.path());
  EXPECT_EQ(list_pending(dir.path()), std::vector<Meta>{queued});  // the queued record wins
  EXPECT_FALSE(fs::exists(pending / "5.info"));
  EXPECT_FALSE(fs::exists(pending / "6.info"));
}

// A record that cannot be read is kept aside and its audio queued as an orphan.
TEST(AdoptOrphanedRecordings, AnUnreadableRecordIsMovedAsideAndItsAudioQueued) {
  TempDir outside;
  // A record outside the data folder for a link to point at; it must come out unchanged.
  put(outside / "target.json", meta_to_json(Meta{"1", "dictation", 1, "Mail", "email", 1}));
  struct Row {
    const char* name;
    std::function<void(const fs::path& json)> make;
  };
  // Four records list_pending cannot use: text that is not JSON, a valid record naming id 2 inside
  // 1.json, a symlink, and a 200 MiB file.
  const std::vector<Row> rows = {
      {"garbage", [](const fs::path& json) { put(json, "{not json \xff"); }},
      {"a record of another id", [](const fs::path& json) { put(json, meta_to_json(Meta{"2", "dictation", 1, "", "other", 1})); }},
      {"a link", [&](const fs::path& json) { fs::create_symlink(outside / "target.json", json); }},
      {"far too large",
       [](const fs::path& json) {
         put(json, meta_to_json(Meta{"1", "dictation", 1, "", "other", 1}));
         fs::resize_file(json, 200 * 1024 * 1024);  // sparse: takes no room
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto pending = pending_dir(dir.path());
    put(pending / "1.pcm", std::string(16000, 'a'));
    row.make(pending / "1.json");
    // symlink_status gives the entry's own type, not its target's, so a link must still be a link
    // after the rename.
    const auto before = fs::symlink_status(pending / "1.json").type();
    // Before recovery, the broken record hides the recording from the queue.
    EXPECT_TRUE(list_pending(dir.path()).empty());

    adopt_orphaned_recordings(dir.path());
    EXPECT_EQ(fs::symlink_status(pending / "1.json.broken").type(), before);  // kept as it was
    // 16000 bytes are 0.5 s. The recording is queued as an orphan dictation whose created value 1
    // comes from its id.
    EXPECT_EQ(list_pending(dir.path()), (std::vector<Meta>{{"1", "dictation", 1, "", "other", 0.5}}));
  }
  EXPECT_EQ(*read_file(outside / "target.json"), meta_to_json(Meta{"1", "dictation", 1, "Mail", "email", 1}));
}

TEST(AdoptOrphanedRecordings, ATakenAsideNameIsNotOverwritten) {
  TempDir dir;
  const auto pending = pending_dir(dir.path());
  // 1.json.broken is already taken, so the unreadable record must go to the next free numbered
  // name after it.
  put(pending / "1.json.broken", "first");
  put(pending / "1.json", "second");
  put(pending / "1.pcm", "ab");
  adopt_orphaned_recordings(dir.path());
  EXPECT_EQ(*read_file(pending / "1.json.broken"), "first");
  EXPECT_EQ(*read_file(pending / "1.json.broken.1"), "second");
}

TEST(AdoptOrphanedRecordings, LinksAndOtherEntriesAreLeftAlone) {
  TempDir dir, outside;
  const auto pending = pending_dir(dir.path());
  put(outside / "passwd", "root:x:0:0");
  // 1.pcm links to a readable file, 2.pcm is a dangling link, 3.pcm is a directory and 4.pcm is a
  // FIFO. None is a regular file, so none may be queued.
  fs::create_symlink(outside / "passwd", pending / "1.pcm");
  fs::create_symlink(outside / "nowhere", pending / "2.pcm");
  fs::create_directory(pending / "3.pcm");
  ::mkfifo((pending / "4.pcm").c_str(), 0600);
  adopt_orphaned_recordings(dir.path());
  EXPECT_TRUE(list_pending(dir.path()).empty());
  // Checking symlink_status also catches a dangling link, so no record of any kind was created for
  // these ids.
  for (const char* name : {"1.json", "2.json", "3.json", "4.json"}) EXPECT_FALSE(fs::exists(fs::symlink_status(pending / name)));
  EXPECT_TRUE(fs::is_symlink(pending / "1.pcm"));
  // Adopting must not create the dangling link's target.
  EXPECT_FALSE(fs::exists(outside / "nowhere"));
  EXPECT_EQ(*read_file(outside / "passwd"), "root:x:0:0");
}

TEST(ReadStoredFile, OnlyARegularFileWithinItsBound) {
  TempDir dir;
  put(dir / "file", "12345");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_directory(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Without a bound the file is read whole. With a bound, a file of exactly that size passes and a
  // file one byte larger fails.
  EXPECT_EQ(read_stored_file(dir / "file").value(), "12345");
  EXPECT_EQ(read_stored_file(dir / "file", 5).value(), "12345");
  EXPECT_FALSE(read_stored_file(dir / "file", 4));
  // A link is refused even though its target is a regular file, and so are a directory, a FIFO and
  // a missing path.
  for (const char* name : {"link", "folder", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_stored_file(dir / name));
  }
}

TEST(KeepRecording, AKeptRecordingIsNeverWrittenThroughALink) {
  testing::AppRig rig;
  TempDir outside;
  put(outside / "victim", "untouched");
  const auto id = *insert_history(rig.state, "dictation", "t", "t", "", "other", 1.0);
  fs::create_directories(rig.dir / "recordings");
  // The WAV's own path is a link to a file outside the data folder.
  fs::create_symlink(outside / "victim", recording_path(rig.dir.path(), id));
  // keep_recording refuses to write through the link, reports the audio as not kept and leaves the
  // row's audio flag off.
  EXPECT_FALSE(keep_recording(rig.state, recorded(rig.dir.path(), 3, {4, 5}), id, true, true));
  EXPECT_EQ(*read_file(outside / "victim"), "untouched");
  EXPECT_FALSE(get_history_entry(rig.state, id)->audio);
}

TEST(KeepRecording, ARecordingThatLostSamplesIsNotKept) {
  testing::AppRig rig;
  const auto id = *insert_history(rig.state, "dictation", "t", "t", "", "other", 1.0);
  auto writer = recorded(rig.dir.path(), 3, {4, 5});
  // A writer error means samples were lost, so keep_recording deletes the .pcm and writes no WAV,
  // even though both samples are on disk.
  writer.error = "No space left on device";
  const auto pcm = writer.path;
  EXPECT_FALSE(keep_recording(rig.state, std::move(writer), id, true, true));
  EXPECT_FALSE(fs::exists(pcm));
  EXPECT_FALSE(fs::exists(recording_path(rig.dir.path(), id)));
}

TEST(StoredSamples, SplitIntoChunksOf3200) {
  struct Row {
    std::size_t bytes;
    std::vector<std::size_t> chunks;
  };
  // Bytes pair into 16-bit samples, and samples group into chunks of up to 3200, so 6400 bytes
  // fill one chunk. A trailing odd byte is dropped: 1 byte gives nothing and 6401 acts like 6400.
  // 6402 bytes give a full chunk plus one sample.
  const std::vector<Row> rows = {{0, {}}, {1, {}}, {2, {1}}, {6400, {3200}}, {6401, {3200}}, {6402, {3200, 1}},
                                 {19200, {3200, 3200, 3200}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    std::vector<std::size_t> sizes;
    for (const auto& chunk : split_stored_samples(std::string(row.bytes, '\x01'))) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, row.chunks);
  }
  // Samples are read low byte first, so 34 12 is 0x1234 and 00 80 is -32768. The fifth byte is the
  // dropped odd one.
  EXPECT_EQ(split_stored_samples(std::string("\x34\x12\x00\x80\xff", 5)), (std::vector<AudioChunk>{{0x1234, -32768}}));
}

TEST(FeedStoredAudio, SendsEachChunkThenWaitsThenCloses) {
  fakes::FakeClock clock;
  AudioChannel audio;
  // Each chunk is sent and followed by a 60 ms sleep, so two chunks give two sleeps. The channel
  // is then closed, so the third receive comes back empty.
  feed_stored_audio({{1}, {2, 3}}, audio, clock, std::chrono::milliseconds(60));
  EXPECT_EQ(audio.recv(), AudioChunk{1});
  EXPECT_EQ(audio.recv(), (AudioChunk{2, 3}));
  EXPECT_FALSE(audio.recv());
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(60), std::chrono::milliseconds(60)}));
}

TEST(FeedStoredAudio, StopsWhenTheReceiverIsGone) {
  fakes::FakeClock clock;
  AudioChannel audio;
  // Closing the channel during the first sleep stands for a receiver that has gone away.
  clock.on_sleep([&](std::size_t) { audio.close(); });
  feed_stored_audio({{1}, {2}, {3}}, audio, clock, std::chrono::milliseconds(60));
  // Only one sleep happens, so the feeder sees the closed channel before sending the second chunk.
  EXPECT_EQ(clock.sleeps().size(), 1u);
  EXPECT_EQ(audio.recv(), AudioChunk{1});
  EXPECT_FALSE(audio.recv());
}

}  // namespace
}  // namespace orvale
