#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include "core/app/data_dir.h"
#include "core/util/file_io.h"
#include "core/util/json.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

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
  EXPECT_EQ(mode_of(path), 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder where the file should go: the rename fails even for root.
  fs::create_directories(dir / "settings.json" / "inside");
  auto result = write_file_atomic(dir / "settings.json", "lost");
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.message().find("cannot replace"), std::string::npos) << result.message();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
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
  struct Case {
    const char* name;
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;
  } cases[] = {
      {"xdg wins", "/x/data", "/home/u", "/x/data/com.kestrune.orvale"},
      {"home fallback", std::nullopt, "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"empty xdg ignored", "", "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"relative xdg ignored", "rel/data", "/home/u", "/home/u/.local/share/com.kestrune.orvale"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = [&](const char* name) -> std::optional<std::string> {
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
  EXPECT_TRUE(create_data_dir(target).ok()) << "an existing directory is fine";
}

TEST(DataDir, PlainFileInTheWayFails) {
  TempDir dir;
  std::ofstream(dir / "blocker") << "x";
  auto result = create_data_dir(dir / "blocker" / "com.kestrune.orvale");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("not a directory"), std::string::npos);
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  Json value = {{"b", std::string("ok\xff")}, {"a", 1}};
  EXPECT_EQ(dump_compact(value), "{\"a\":1,\"b\":\"ok\xEF\xBF\xBD\"}");
  OrderedJson ordered = {{"b", 1}, {"a", 2}};
  EXPECT_EQ(dump_pretty(ordered), "{\n  \"b\": 1,\n  \"a\": 2\n}");
}

}  // namespace
}  // namespace orvale
