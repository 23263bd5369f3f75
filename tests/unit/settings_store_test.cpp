/*
 * Tests load_settings and write_settings against a real temporary directory. Loading is checked
 * for missing, unreadable and old-revision files: a migrated record is written back in full, and
 * it is still used when that write fails. Storing is checked to write the file before the live
 * record in AppState, to write through a symbolic link, to leave both untouched on failure, and to
 * keep the file and the live record in step under two concurrent callers. FileSizeLimit stands in
 * for a full disk.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <latch>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "core/app/app_state.h"
#include "core/settings/settings.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_store.h"
#include "core/util/file_io.h"
#include "support/temp_dir.h"
#include "unit/settings_sample.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::sample_settings;
using testing::TempDir;

// Stands in for a full disk: while it lives, no file of this process may grow past `bytes`.
// Root ignores permissions but not this limit; reads are unaffected.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored first, because a write past RLIMIT_FSIZE raises that signal, whose
    // default action ends the process. With the signal ignored, the write fails with EFBIG
    // instead.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    // Only the soft limit is lowered, and old_ keeps the previous limits for the destructor.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // The limit is restored before the old handler, so no write can hit the limit while the
    // default action is back in place.
    std::signal(SIGXFSZ, old_handler_);
  }
  // Copying is disabled so that only one object restores the saved limit and handler.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

void put_file(const fs::path& path, const std::string& text) {
  // Opening the stream truncates any existing file, and binary mode writes the bytes unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LoadSettings, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  // Loading must not create settings.json or anything else in the directory.
  EXPECT_EQ(load_settings(dir.path()), settings_default());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LoadSettings, UnreadableFileGivesDefaults) {
  TempDir dir;
  // A directory at the file's path makes the read fail, and that failure must still give the
  // defaults.
  fs::create_directory(dir / "settings.json");
  EXPECT_EQ(load_settings(dir.path()), settings_default());
}

TEST(LoadSettings, Migration) {
  struct Case {
    const char* name;
    std::string text;
    void (*change)(Settings&);  // the loaded record, as a change to the defaults
    bool rewritten;
  };
  // Only revisions 0 and 1 are migrated. The old default shortcut is replaced only on an exact,
  // case-sensitive match, and a file with no revision is treated as revision 2. Migrated rows
  // expect settings_rev at its default, so a rewritten record carries the current revision.
  const Case cases[] = {
      {"empty object: current revision, nothing to do", "{}", [](Settings&) {}, false},
      {"revision 1 with the old default shortcut",
       R"({"settings_rev":1,"shortcut":"CommandOrControl+Shift+Space"})", [](Settings&) {}, true},
      {"revision 0 keeps any other shortcut", R"({"settings_rev":0,"shortcut":"Alt+D","theme":"dark"})",
       [](Settings& s) {
         s.shortcut = "Alt+D";
         s.theme = "dark";
       },
       true},
      {"the old shortcut must match exactly",
       R"({"settings_rev":1,"shortcut":"commandorcontrol+shift+space"})",
       [](Settings& s) { s.shortcut = "commandorcontrol+shift+space"; }, true},
      {"old shortcut at revision 2 stays", R"({"settings_rev":2,"shortcut":"CommandOrControl+Shift+Space"})",
       [](Settings& s) { s.shortcut = "CommandOrControl+Shift+Space"; }, false},
      {"old shortcut without a revision counts as revision 2",
       R"({"shortcut":"CommandOrControl+Shift+Space"})",
       [](Settings& s) { s.shortcut = "CommandOrControl+Shift+Space"; }, false},
      {"a later revision is kept", R"({"settings_rev":3,"theme":"dark"})",
       [](Settings& s) {
         s.settings_rev = 3;
         s.theme = "dark";
       },
       false},
      {"array form at revision 1", R"(["CommandOrControl+Shift+Space","X",true,["en"],true,true,"",true,"light",{},"medium","","",true,true,true,false,false,"V","",true,true,1])",
       [](Settings& s) {
         s.transform_shortcut = "X";
         s.languages = {"en"};
         s.styles = {};
         s.paste_last_shortcut = "V";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    put_file(dir / "settings.json", c.text);
    Settings expected = settings_default();
    c.change(expected);
    EXPECT_EQ(load_settings(dir.path()), expected);
    const std::string file = read_file(dir / "settings.json").value();
    if (c.rewritten) {
      // A rewritten file must be byte for byte the serializer's output, and loading it again must
      // give the same record.
      EXPECT_EQ(file, serialize_settings(expected)) << "rewritten with all 23 keys";
      EXPECT_EQ(load_settings(dir.path()), expected) << "the rewritten file loads the same";
    } else {
      EXPECT_EQ(file, c.text) << "left as it was";
    }
  }
}

TEST(LoadSettings, MigrationThatCannotBeWrittenIsUsedAnyway) {
  TempDir dir;
  const std::string old = R"({"settings_rev":1,"shortcut":"CommandOrControl+Shift+Space"})";
  put_file(dir / "settings.json", old);
  Settings loaded;
  {
    // A limit of 0 bytes makes the write-back fail. The block ends before the checks, so the limit
    // is lifted first.
    FileSizeLimit full_disk(0);
    loaded = load_settings(dir.path());
  }
  EXPECT_EQ(loaded, settings_default());
  EXPECT_EQ(read_file(dir / "settings.json").value(), old);
  // A single entry in the directory shows that the failed write-back left no extra file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file left behind";
}

TEST(WriteSettings, StoresFileThenLiveRecord) {
  TempDir dir;
  AppState state;
  state.data_dir = dir.path();
  *state.settings.lock() = settings_default();
  const Settings next = sample_settings();
  ASSERT_TRUE(write_settings(state, next).ok());
  EXPECT_EQ(clone_settings(state), next);
  EXPECT_EQ(read_file(dir / "settings.json").value(), serialize_settings(next));
  EXPECT_EQ(load_settings(dir.path()), next);
}

TEST(WriteSettings, FileKeptElsewhereThroughALinkStaysThere) {
  TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "dotfiles");
  put_file(dir / "dotfiles" / "orvale.json", "{}");
  // The relative target is resolved from the data directory. The store must write into
  // dotfiles/orvale.json and keep the link rather than replace it with a regular file.
  fs::create_symlink("../dotfiles/orvale.json", dir / "data" / "settings.json");
  AppState state;
  state.data_dir = dir / "data";
  const Settings next = sample_settings();
  ASSERT_TRUE(write_settings(state, next).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "data" / "settings.json"));
  EXPECT_EQ(read_file(dir / "dotfiles" / "orvale.json").value(), serialize_settings(next));
  EXPECT_EQ(load_settings(dir / "data"), next);
}

TEST(WriteSettings, FailedStoreLeavesLiveRecordAndFileIntact) {
  struct Case {
    const char* name;
    // Breaks the data directory after a first store; returns where that store's file now is.
    fs::path (*break_dir)(const fs::path& root, const fs::path& data);
    bool limit_file_size;
    const char* system_text;
  };
  const Case cases[] = {
      {"data directory moved away and replaced by a regular file",
       [](const fs::path& root, const fs::path& data) {
         // Moving the directory keeps the first store's file at root/moved. The regular file put
         // in its place makes the settings path run through a non-directory.
         fs::rename(data, root / "moved");
         put_file(data, "not a folder");
         return root / "moved" / "settings.json";
       },
       false, "Not a directory"},
      {"data directory removed",
       [](const fs::path&, const fs::path& data) {
         fs::remove_all(data);
         // An empty path tells the check below that there is no earlier file left to compare.
         return fs::path();
       },
       false, "No such file or directory"},
      {"disk full", [](const fs::path&, const fs::path& data) { return data / "settings.json"; }, true,
       "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    AppState state;
    state.data_dir = root / "data";
    fs::create_directory(state.data_dir);
    const Settings first = sample_settings();
    // A first successful store leaves a file and a live record for the failed store to protect.
    ASSERT_TRUE(write_settings(state, first).ok());

    const fs::path old_file = c.break_dir(root.path(), state.data_dir);
    Settings second = first;
    second.theme = "light";
    second.terms_accepted = "2025-01";
    Status stored;
    {
      // The optional holds a limit only for the disk-full row and releases it when the block ends,
      // before the checks.
      std::optional<FileSizeLimit> full_disk;
      if (c.limit_file_size) full_disk.emplace(0);
      stored = write_settings(state, second);
    }
    ASSERT_FALSE(stored.ok());
    // The message must carry the system's error text for the failure.
    EXPECT_NE(stored.message().find(c.system_text), std::string::npos) << stored.message();
    // The live record must still hold first, so a failed store must not change it.
    EXPECT_EQ(clone_settings(state), first);
    if (!old_file.empty()) {
      EXPECT_EQ(read_file(old_file).value(), serialize_settings(first));
    }
  }
}

// Without one store at a time, the file could end up with one caller's record while the live
// record holds the other's.
TEST(WriteSettings, ConcurrentStoresLeaveFileAndLiveRecordAgreeing) {
  TempDir dir;
  AppState state;
  state.data_dir = dir.path();
  *state.settings.lock() = settings_default();
  // Many rounds give the two stores many chances to overlap.
  for (int round = 0; round < 200; ++round) {
    Settings a = settings_default();
    a.theme = "a" + std::to_string(round);
    Settings b = sample_settings();
    b.theme = "b" + std::to_string(round);
    // The latch releases both threads only once both have arrived, so their stores start together.
    std::latch go(2);
    Status stored_a, stored_b;
    std::thread ta([&] {
      go.arrive_and_wait();
      stored_a = write_settings(state, a);
    });
    std::thread tb([&] {
      go.arrive_and_wait();
      stored_b = write_settings(state, b);
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(stored_a.ok()) << stored_a.message();
    ASSERT_TRUE(stored_b.ok()) << stored_b.message();
    const Settings live = clone_settings(state);
    // Either store may finish last, but the file must hold whichever record is live.
    ASSERT_TRUE(live == a || live == b) << "round " << round;
    ASSERT_EQ(read_file(dir / "settings.json").value(), serialize_settings(live)) << "round " << round;
  }
}

}  // namespace
}  // namespace orvale
