/*
 * Checks the file helpers and the data folder. The write_file_atomic tests count folder entries to
 * show that no temporary file is left beside the target, and they follow links to check that the
 * file a link leads to is the one written. resolve_data_dir is driven by an injected lookup
 * instead of the process environment. create_data_dir, read_file and the JSON dump helpers are
 * checked for their error messages and output text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/app/data_dir.h"
#include "core/util/file_io.h"
#include "core/util/json.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// stat follows links, so for a link this gives the mode of the file it leads to; only the nine
// permission bits are kept.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(WriteFileAtomic, ReplacesWholeFilePrivately) {
  TempDir dir;
  auto path = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "first version, long").ok());
  ASSERT_TRUE(write_file_atomic(path, "second").ok());
  EXPECT_EQ(read_file(path).value(), "second");
  // No mode was passed, so 0600 shows that the default is private to the owner.
  EXPECT_EQ(mode_of(path), 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder where the file should go: the rename fails even for root.
  fs::create_directories(dir / "settings.json" / "inside");
  // A non-empty folder stands where the file goes. The error must be the rename's "cannot
  // replace", and that folder must stay the only entry.
  auto result = write_file_atomic(dir / "settings.json", "lost");
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.message().find("cannot replace"), std::string::npos) << result.message();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A file kept elsewhere through a link (or a chain of them) stays elsewhere: the link is kept and
// the file it leads to gets the new text, with no temporary file left in either folder.
TEST(WriteFileAtomic, WritesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    // Links `data/settings.json` to something in `kept/`; returns the file that must change.
    fs::path (*link)(const fs::path& data, const fs::path& kept);
  };
  const Case cases[] = {
      {"relative link",
       [](const fs::path& data, const fs::path& kept) {
         std::ofstream(kept / "mine.json") << "old";
         // Relative link text resolves from data/, the link's own folder, so this leads to
         // kept/mine.json.
         fs::create_symlink("../kept/mine.json", data / "settings.json");
         return kept / "mine.json";
       }},
      {"absolute link to a relative link",
       [](const fs::path& data, const fs::path& kept) {
         std::ofstream(kept / "mine.json") << "old";
         fs::create_symlink("mine.json", kept / "step.json");
         // The link takes two hops: the absolute link leads to step.json, whose relative text is
         // resolved from kept/.
         fs::create_symlink(kept / "step.json", data / "settings.json");
         return kept / "mine.json";
       }},
      {"link to a file that does not exist yet",
       [](const fs::path& data, const fs::path& kept) {
         // The link dangles, so the write must create new.json in kept/ instead of replacing the
         // link.
         fs::create_symlink(kept / "new.json", data / "settings.json");
         return kept / "new.json";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "kept");
    const fs::path target = c.link(dir / "data", dir / "kept");
    // A missing target shows up as one new entry. In the dangling case kept/ starts empty, so 1 is
    // expected; in the chain case mine.json and step.json already exist, so 2.
    const std::size_t kept_expected = fs::exists(target) ? entries(dir / "kept") : entries(dir / "kept") + 1;

    ASSERT_TRUE(write_file_atomic(dir / "data" / "settings.json", "new text").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "data" / "settings.json"));
    EXPECT_EQ(read_file(target).value(), "new text");
    EXPECT_EQ(read_file(dir / "data" / "settings.json").value(), "new text");
    EXPECT_EQ(mode_of(target), 0600u);
    // data/ holds only the link, so no temporary file was left beside it.
    EXPECT_EQ(entries(dir / "data"), 1u);
    EXPECT_EQ(entries(dir / "kept"), kept_expected);
  }
}

TEST(WriteFileAtomic, LoopOfLinksIsAnError) {
  TempDir dir;
  fs::create_symlink("b", dir / "a");
  fs::create_symlink("a", dir / "b");
  // a leads to b and b back to a, so resolution never reaches a file, and both links must stay
  // links.
  auto result = write_file_atomic(dir / "a", "x");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("symbolic links"), std::string::npos) << result.message();
  EXPECT_TRUE(fs::is_symlink(dir / "a"));
  EXPECT_TRUE(fs::is_symlink(dir / "b"));
}

// What a crash between creating and renaming leaves behind is cleared by the next write of that
// file; a file of the same pattern that a write in progress holds, and other names, stay.
TEST(WriteFileAtomic, NextWriteRemovesLeftTemporaryFiles) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "first").ok());
  // A leftover name is hidden and consists of the file's name, a dot and six letters or digits.
  for (const char* name : {".settings.json.a1B2c3", ".settings.json.ZZZZZZ"})
    std::ofstream(dir / name) << "{\"half";
  const char* others[] = {
      ".settings.json.abc",       // not six characters
      ".settings.json.ab-c12",    // not our alphabet
      ".other.json.a1B2c3",       // another file's
      "settings.json.a1B2c3",     // not hidden
  };
  for (const char* name : others) std::ofstream(dir / name) << "x";
  // Held by a write that is still going on.
  const fs::path busy = dir / ".settings.json.Busy12";
  std::ofstream(busy) << "{";
  // The exclusive flock marks this temporary file as held by a write in progress, and the cleanup
  // must leave it in place.
  int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(path, "second").ok());
  ::close(held);
  EXPECT_EQ(read_file(path).value(), "second");
  EXPECT_FALSE(fs::exists(dir / ".settings.json.a1B2c3"));
  EXPECT_FALSE(fs::exists(dir / ".settings.json.ZZZZZZ"));
  EXPECT_TRUE(fs::exists(busy));
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  // The expected 6 entries are settings.json, the held temporary file and the four other names.
  EXPECT_EQ(entries(dir.path()), 2u + std::size(others));
}

TEST(WriteFileAtomic, MissingFolderIsAnError) {
  TempDir dir;
  EXPECT_FALSE(write_file_atomic(dir / "no" / "such.json", "x").ok());
}

TEST(ReadFile, MissingFileIsAnError) {
  TempDir dir;
  EXPECT_FALSE(read_file(dir / "absent").ok());
}

TEST(DataDir, Resolution) {
  // Each case sets the data-folder variable, XDG_DATA_HOME and HOME. Empty or relative values are
  // ignored, and when no usable value is left the result is an error.
  struct Case {
    const char* name;
    std::optional<std::string> own, xdg, home;
    std::optional<std::string> expected;
  } cases[] = {
      {"xdg wins", std::nullopt, "/x/data", "/home/u", "/x/data/com.kestrune.orvale"},
      {"home fallback", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"empty xdg ignored", std::nullopt, "", "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"relative xdg ignored", std::nullopt, "rel/data", "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // ORVALE_DATA_DIR names the folder itself and moves nothing else.
      {"own folder wins over xdg", "/runs/local", "/x/data", "/home/u", "/runs/local"},
      {"own folder without xdg or home", "/runs/local", std::nullopt, std::nullopt, "/runs/local"},
      {"empty own folder ignored", "", "/x/data", "/home/u", "/x/data/com.kestrune.orvale"},
      {"relative own folder ignored", "build/local-run", "/x/data", "/home/u", "/x/data/com.kestrune.orvale"},
      {"relative own folder and nothing else", "build/local-run", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup gives each case exactly its three variables and nothing for any other name, so
    // the real environment cannot affect the result.
    auto env = [&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "ORVALE_DATA_DIR") return c.own;
      if (std::string(name) == "XDG_DATA_HOME") return c.xdg;
      if (std::string(name) == "HOME") return c.home;
      return std::nullopt;
    };
    auto dir = resolve_data_dir(env);
    ASSERT_EQ(dir.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(dir.value(), fs::path(*c.expected));
    }
  }
}

TEST(DataDir, CreatedPrivateWithParents) {
  TempDir dir;
  auto target = dir / "a" / "b" / "com.kestrune.orvale";
  ASSERT_TRUE(create_data_dir(target).ok());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(mode_of(target), 0700u);
  // A second call on the folder that already exists must succeed too.
  EXPECT_TRUE(create_data_dir(target).ok()) << "an existing directory is fine";
}

TEST(DataDir, PlainFileInTheWayFails) {
  TempDir dir;
  std::ofstream(dir / "blocker") << "x";
  // blocker is a plain file, so no folder can be made beneath it.
  auto result = create_data_dir(dir / "blocker" / "com.kestrune.orvale");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("not a directory"), std::string::npos);
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  Json value = {{"b", std::string("ok\xff")}, {"a", 1}};
  // Json writes its keys sorted, "a" before "b", and the invalid byte 0xff becomes EF BF BD, the
  // UTF-8 form of U+FFFD.
  EXPECT_EQ(dump_compact(value), "{\"a\":1,\"b\":\"ok\xEF\xBF\xBD\"}");
  OrderedJson ordered = {{"b", 1}, {"a", 2}};
  // OrderedJson keeps insertion order, and the pretty form indents by two spaces.
  EXPECT_EQ(dump_pretty(ordered), "{\n  \"b\": 1,\n  \"a\": 2\n}");
}

}  // namespace
}  // namespace orvale
