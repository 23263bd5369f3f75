#include <gtest/gtest.h>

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

EnvLookup env_with_data_home(const fs::path& data_home) {
  return [data_home](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_DATA_HOME") return data_home.string();
    return std::nullopt;
  };
}

TEST(PrepareAppState, FirstStartCreatesDirectoryAndDatabaseButNoSettingsFile) {
  TempDir tmp;
  fakes::FakeClock clock;
  auto state = prepare_app_state(env_with_data_home(tmp / "deep" / "data"), clock);
  ASSERT_TRUE(state.ok()) << state.message();
  auto dir = tmp / "deep" / "data" / "com.kestrune.orvale";
  EXPECT_EQ((*state)->data_dir, dir);
  EXPECT_TRUE(fs::exists(dir / "history.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_EQ(clone_settings(**state), settings_default());
  struct stat st {};
  ::stat(dir.c_str(), &st);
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
    ASSERT_TRUE(write_settings(**first, s).ok());
    kept = insert_history(**first, "dictation", "hello", "hello", "app", "other", 1.0, clock).value();
    failed = insert_failed_history(**first, "dictation", "app", "other", 1.0, clock).value();
    set_history_audio(**first, kept, true);
    set_history_audio(**first, failed, true);
  }
  auto dir = tmp / "com.kestrune.orvale";
  auto wav = [&](std::int64_t id) { return dir / "recordings" / (std::to_string(id) + ".wav"); };
  fs::create_directories(dir / "recordings");
  std::ofstream(wav(kept)) << "RIFF";
  std::ofstream(wav(failed)) << "RIFF";

  clock.advance(std::chrono::hours(24 * 31));
  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(clone_settings(**state).theme, "dark");
  EXPECT_FALSE(fs::exists(wav(kept)));
  EXPECT_FALSE(get_history_entry(**state, kept)->audio);
  // A failed row keeps its recording for re-transcription.
  EXPECT_TRUE(fs::exists(wav(failed)));
}

TEST(PrepareAppState, QueuesARecordingCutShortByTheEndOfTheProgram) {
  TempDir tmp;
  fakes::FakeClock clock;
  const auto pending = tmp / "com.kestrune.orvale" / "pending";
  fs::create_directories(pending);
  std::ofstream(pending / "1700000000000.pcm") << std::string(32000, '\x01');
  auto state = prepare_app_state(env_with_data_home(tmp.path()), clock);
  ASSERT_TRUE(state.ok()) << state.message();
  EXPECT_EQ(list_pending((*state)->data_dir),
            (std::vector<Meta>{{"1700000000000", "dictation", 1700000000000, "", "other", 1.0}}));
}

TEST(PrepareAppState, Failures) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  fs::create_directories(tmp / "dbdir" / "com.kestrune.orvale" / "history.sqlite" / "x");
  struct Case {
    const char* name;
    EnvLookup env;
  } cases[] = {
      {"no home", [](const char*) -> std::optional<std::string> { return std::nullopt; }},
      {"plain file in the way", env_with_data_home(tmp / "file")},
      {"database cannot be opened", env_with_data_home(tmp / "dbdir")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeClock clock;
    auto state = prepare_app_state(c.env, clock);
    EXPECT_FALSE(state.ok());
    if (!state.ok()) {
      EXPECT_FALSE(state.message().empty());
    }
  }
}

}  // namespace
}  // namespace orvale
