/*
 * Tests prune_old_recordings and set_history_audio on a StoreFixture store. Rows are inserted with
 * created times counted back from clock.now_ms(), and a file named after each row id under
 * dir/recordings stands for that row's recording. After pruning, the tests check which files
 * remain and what each row's audio flag says.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/store/history_rows.h"
#include "core/store/retention.h"
#include "store_fixture.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

// One day in milliseconds: 24 × 60 × 60 × 1000.
constexpr std::int64_t kDay = 86'400'000;

class PruneOldRecordings : public StoreFixture {
 protected:
  // The path recordings/<id>.wav where these tests place each row's recording.
  fs::path wav(std::int64_t id) { return dir / "recordings" / (std::to_string(id) + ".wav"); }
};

// The cutoff is 30 days, and only rows strictly older are pruned: an age of exactly 30 × kDay
// keeps its file, while one millisecond more loses it. Failed rows keep their files whatever their
// age. A missing file still clears the flag. Rows whose flag is 0 are left alone even when a file
// exists.
TEST_F(PruneOldRecordings, DeletesOnlyOldKeptRecordingsOfRowsThatDidNotFail) {
  enum class File { Present, Missing, NonEmptyFolder };
  struct Case {
    const char* name;
    std::int64_t age_ms;
    int audio, failed;
    File file;
    bool file_stays;
    int audio_after;
  } cases[] = {
      {"31 days old", 31 * kDay, 1, 0, File::Present, false, 0},
      {"31 days old but failed", 31 * kDay, 1, 1, File::Present, true, 1},
      {"one day old", kDay, 1, 0, File::Present, true, 1},
      {"exactly at the cutoff", 30 * kDay, 1, 0, File::Present, true, 1},
      {"one ms past the cutoff", 30 * kDay + 1, 1, 0, File::Present, false, 0},
      {"file already gone", 31 * kDay, 1, 0, File::Missing, false, 0},
      // Deleting fails: the flag stays so that a later start can try again.
      {"file cannot be deleted", 31 * kDay, 1, 0, File::NonEmptyFolder, true, 1},
      {"flag not set", 31 * kDay, 0, 0, File::Present, true, 0},
  };
  fs::create_directory(dir / "recordings");
  const std::int64_t now = clock.now_ms();
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    exec("INSERT INTO history(id,created,kind,text,audio,failed) VALUES(" + std::to_string(id) + "," +
         std::to_string(now - c.age_ms) + ",'dictation','t'," + std::to_string(c.audio) + "," +
         std::to_string(c.failed) + ")");
    if (c.file == File::Present) std::ofstream(wav(id)) << "RIFF";
    // A folder with a file inside takes the place of the recording, so deleting it fails.
    if (c.file == File::NonEmptyFolder) {
      fs::create_directory(wav(id));
      std::ofstream(wav(id) / "inside") << "x";
    }
  }

  // A single call prunes every case at once.
  prune_old_recordings(state, clock);

  id = 0;
  for (const auto& c : cases) {
    ++id;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(wav(id)), c.file_stays);
    EXPECT_EQ(scalar("SELECT audio FROM history WHERE id=" + std::to_string(id)), std::to_string(c.audio_after));
  }
  // Retention never deletes rows.
  EXPECT_EQ(scalar("SELECT count(*) FROM history"), std::to_string(std::size(cases)));
}

TEST_F(PruneOldRecordings, MissingRecordingsFolderStillClearsTheFlag) {
  exec("INSERT INTO history(id,created,kind,text,audio) VALUES(7," + std::to_string(clock.now_ms() - 40 * kDay) +
       ",'meeting','t',1)");
  // A missing recordings folder is treated like a missing file: the flag is still cleared.
  prune_old_recordings(state, clock);
  EXPECT_EQ(scalar("SELECT audio FROM history WHERE id=7"), "0");
}

TEST_F(PruneOldRecordings, DatabaseErrorsAreIgnored) {
  exec("DROP TABLE history");
  // The function returns nothing, so passing means it neither threw nor crashed.
  prune_old_recordings(state, clock);  // nothing to do, nothing thrown

  // A default AppState has no open connection; both calls below must simply return.
  AppState closed;  // no connection at all
  closed.data_dir = dir.path();
  prune_old_recordings(closed, clock);
  set_history_audio(closed, 1, true);
}

using SetHistoryAudio = StoreFixture;

TEST_F(SetHistoryAudio, SetsAndClearsTheFlag) {
  exec("INSERT INTO history(id,created,kind,text) VALUES(3,1,'dictation','t')");
  set_history_audio(state, 3, true);
  EXPECT_EQ(scalar("SELECT audio FROM history WHERE id=3"), "1");
  set_history_audio(state, 3, false);
  EXPECT_EQ(scalar("SELECT audio FROM history WHERE id=3"), "0");
  // A missing id changes nothing and reports nothing.
  set_history_audio(state, 99, true);  // no such row: nothing changes
  EXPECT_EQ(scalar("SELECT count(*) FROM history WHERE audio=1"), "0");
}

}  // namespace
}  // namespace orvale
