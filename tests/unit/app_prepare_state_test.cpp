/*
 * Checks prepare_app_state, which takes an XDG_DATA_HOME lookup and a clock and builds the app
 * state under com.kestrune.orvale in that directory. It creates the directory with mode 0700,
 * opens or creates history.sqlite, loads settings.json if it exists, prunes old recordings and
 * queues raw recordings left in pending/. Errors come back as a message. A history that is not a
 * database is set aside and replaced, with a notice, while a locked one stops start-up and is left
 * alone. Each test uses its own TempDir and a FakeClock, so ages come from advancing the clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "core/app/prepare_state.h"
#include "core/engine/offline_queue.h"
#include "core/settings/settings_store.h"
#include "core/store/history_rows.h"
#include "fakes/fake_clock.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Answers only XDG_DATA_HOME; every other variable reads as unset.
EnvLookup env_with_data_home(const fs::path& data_home) {
  return [data_home](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_DATA_HOME") return data_home.string();
    return std::nullopt;
  };
}

TEST(PrepareAppState, FirstStartCreatesDirectoryAndDatabaseButNoSettingsFile) {
  TempDir tmp;
  fakes::FakeClock clock;
  // Neither "deep" nor "data" exists beforehand, so missing parent directories must be created
  // too.
  auto state = prepare_app_state(env_with_data_home(tmp / "deep" / "data"), clock);
  ASSERT_TRUE(state.ok()) << state.message();
  auto dir = tmp / "deep" / "data" / "com.kestrune.orvale";
  EXPECT_EQ(state->state->data_dir, dir);
  EXPECT_TRUE(fs::exists(dir / "history.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  // Without a settings file, the loaded settings equal the defaults, and the file itself is not
  // written.
  EXPECT_EQ(clone_settings(*state->state), settings_default());
  struct stat st {};
  ::stat(dir.c_str(), &st);
  // Only the permission bits are compared: the directory must be readable, writable and searchable
  // by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrepareAppState, LoadsStoredSettingsAndPrunesOldRecordings) {
  TempDir tmp;
  fakes::FakeClock clock;
  std::int64_t kept = 0, failed = 0;
  {
    auto first = prepare_app_state(env_with_data_home(tmp.path()), clock);
    ASSERT_TRUE(first.ok());
    auto s = settings_default();
    s.theme = "dark";
    ASSERT_TRUE(write_settings(*first->state, s).ok());
    kept = insert_history(*first->state, "dictation", "hello", "hello", "app", "other", 1.0, clock).value();
    failed = insert_failed_history(*first->state, "dictation", "app", "other", 1.0, clock).value();
    set_history_audio(*first->state, kept, true);
    set_history_audio(*first->state, failed, true);
  }
  auto dir = tmp / "com.kestrune.orvale";
  auto wav = [&](std::int64_t id) { return dir / "recordings" / (std::to_string(id) + ".wav"); };
  fs::create_directories(dir / "recordings");
  std::ofstream(wav(kept)) << "RIFF";
  std::ofstream(wav(failed)) << "RIFF";

  // Thirty-one days later the finished row is past the pruning age. Its WAV file is deleted and
  // its audio flag cleared, while the failed row keeps both.
  clock.advance(std::chrono::hours(24 * 31));
  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(clone_settings(*state->state).theme, "dark");
  EXPECT_FALSE(fs::exists(wav(kept)));
  EXPECT_FALSE(get_history_entry(*state->state, kept)->audio);
  // A failed row keeps its recording for re-transcription.
  EXPECT_TRUE(fs::exists(wav(failed)));
}

TEST(PrepareAppState, QueuesARecordingCutShortByTheEndOfTheProgram) {
  TempDir tmp;
  fakes::FakeClock clock;
  const auto pending = tmp / "com.kestrune.orvale" / "pending";
  fs::create_directories(pending);
  // A raw recording whose file name is a millisecond timestamp. Start-up must queue it with that
  // name as its id and its time, and with the values the expected Meta lists.
  std::ofstream(pending / "1700000000000.pcm") << std::string(32000, '\x01');
  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(state.ok()) << state.message();
  EXPECT_EQ(list_pending(state->state->data_dir),
            (std::vector<Meta>{{"1700000000000", "dictation", 1700000000000, "", "other", 1.0}}));
}

TEST(PrepareAppState, Failures) {
  TempDir tmp;
  // A plain file where the data home should be a directory, so the directory cannot be made inside
  // it.
  std::ofstream(tmp / "file") << "x";
  // A directory sits where history.sqlite belongs, so the database cannot open, but the path
  // exists and is not set aside.
  fs::create_directories(tmp / "dbdir" / "com.kestrune.orvale" / "history.sqlite" / "x");
  struct Case {
    const char* name;
    EnvLookup env;
    std::string says;
  } cases[] = {
      {"no home", [](const char*) -> std::optional<std::string> { return std::nullopt; }, ""},
      {"plain file in the way", env_with_data_home(tmp / "file"), ""},
      {"database cannot be opened", env_with_data_home(tmp / "dbdir"),
       "The history " + (tmp / "dbdir" / "com.kestrune.orvale" / "history.sqlite").string() + " cannot be opened: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeClock clock;
    auto state = prepare_app_state(c.env, clock);
    EXPECT_FALSE(state.ok());
    if (!state.ok()) {
      EXPECT_FALSE(state.message().empty());
      // rfind(prefix, 0) == 0 tests that the message starts with the prefix; an empty prefix
      // checks only that the message is not empty.
      EXPECT_EQ(state.message().rfind(c.says, 0), 0u) << state.message();
    }
  }
}

// A history file that is no database: kept beside itself, a new store in its place, and a notice
// that says where the old one is.
TEST(PrepareAppState, ADamagedHistoryIsSetAsideAndANewOneStarted) {
  TempDir tmp;
  fakes::FakeClock clock;
  const auto dir = tmp / "com.kestrune.orvale";
  fs::create_directories(dir / "pending");
  // 8192 bytes of 'x' are not a SQLite database, which forces the set-aside path.
  const std::string garbage(8192, 'x');
  std::ofstream(dir / "history.sqlite") << garbage;
  std::ofstream(dir / "history.sqlite-wal") << "old log";
  std::ofstream(dir / "pending" / "1700000000000.pcm") << std::string(32000, '\x01');

  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(state.ok()) << state.message();
  ASSERT_TRUE(state->notice.has_value());

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("history.sqlite.broken-", 0) == 0) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 2u);  // the file and its write-ahead log
  // The base name sorts before the same name with "-wal" appended.
  std::sort(aside.begin(), aside.end());
  std::ifstream kept(aside[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
  EXPECT_EQ(aside[1], aside[0].string() + "-wal");
  EXPECT_NE(state->notice->find(aside[0].string()), std::string::npos) << *state->notice;

  // The new store works and the rest of start-up ran.
  auto id = insert_history(*state->state, "dictation", "hello", "hello", "app", "other", 1.0, clock);
  ASSERT_TRUE(id.ok()) << id.message();
  EXPECT_TRUE(get_history_entry(*state->state, *id).has_value());
  EXPECT_EQ(list_pending(state->state->data_dir).size(), 1u);

  // The next start finds nothing wrong.
  state->state.reset();
  auto again = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_FALSE(again->notice.has_value());
}

TEST(PrepareAppState, ALockedHistoryStopsWithAReasonAndIsLeftAlone) {
  TempDir tmp;
  fakes::FakeClock clock;
  {
    auto first = prepare_app_state(env_with_data_home(tmp.path()), clock);
    ASSERT_TRUE(first.ok()) << first.message();
  }
  const auto path = tmp / "com.kestrune.orvale" / "history.sqlite";
  sqlite3* opened = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &opened), SQLITE_OK);
  // Connection owns the raw handle and closes it at the end of the test, which also ends the open
  // transaction.
  const Connection holder(opened);
  // The exclusive transaction is left open, so another connection's access finds the database
  // locked for the rest of the test.
  ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE; INSERT INTO history(created,kind,text) VALUES(1,'d','t')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  // The 200 ms argument bounds how long start-up waits on the lock before it gives up with the
  // message below.
  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock, std::chrono::milliseconds(200));
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.message(), "The history " + path.string() +
                                 " is locked by another program (database is locked). Close that program and "
                                 "start Orvale again.");
  // No file name contains "broken", so a locked history is not treated as damaged and set aside.
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("broken"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace orvale
