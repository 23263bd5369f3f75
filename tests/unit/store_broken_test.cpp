/*
 * Tests how a damaged history.sqlite is named and moved aside. broken_store_name builds a name
 * beside the store from a millisecond timestamp, written to the second in UTC, plus an optional
 * counter. set_aside_broken_store renames the store and any companion files that exist to the
 * first free name. Every test uses the fixed time kNow and real files in a TempDir.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/store/broken_store.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::int64_t kNow = 1'700'000'000'123;  // 2023-11-14 22:13:20 UTC

std::string read(const fs::path& path) {
  // Reading a missing file gives an empty string, because the failed stream yields no characters.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BrokenStoreName, UtcTimeBesideTheStoreWithACounterForLaterAttempts) {
  EXPECT_EQ(broken_store_name("/data", kNow), fs::path("/data/history.sqlite.broken-20231114-221320"));
  // The first attempt has no counter, and later attempts add it as "-3".
  EXPECT_EQ(broken_store_name("/data", kNow, 3), fs::path("/data/history.sqlite.broken-20231114-221320-3"));
}

TEST(SetAsideBrokenStore, MovesTheFileAndItsCompanionsTogether) {
  TempDir dir;
  std::ofstream(dir / "history.sqlite") << "damaged";
  std::ofstream(dir / "history.sqlite-wal") << "wal";
  std::ofstream(dir / "history.sqlite-journal") << "journal";

  auto aside = set_aside_broken_store(dir.path(), kNow);
  ASSERT_TRUE(aside.ok()) << aside.message();
  EXPECT_EQ(*aside, broken_store_name(dir.path(), kNow));
  EXPECT_EQ(read(*aside), "damaged");
  EXPECT_EQ(read(aside->string() + "-wal"), "wal");
  EXPECT_EQ(read(aside->string() + "-journal"), "journal");
  // No -shm file existed, so none may appear under the new name.
  EXPECT_FALSE(fs::exists(aside->string() + "-shm"));
  // Nothing of the old file is left to pair with a new one.
  for (const char* name : {"history.sqlite", "history.sqlite-wal", "history.sqlite-journal"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
}

TEST(SetAsideBrokenStore, NeverOverwritesAnEarlierSetAsideFile) {
  TempDir dir;
  std::ofstream(broken_store_name(dir.path(), kNow)) << "first";
  // A companion under the next name would pair with a file moved there.
  std::ofstream(broken_store_name(dir.path(), kNow, 2).string() + "-wal") << "stray";
  std::ofstream(dir / "history.sqlite") << "second";

  auto aside = set_aside_broken_store(dir.path(), kNow);
  ASSERT_TRUE(aside.ok()) << aside.message();
  EXPECT_EQ(*aside, broken_store_name(dir.path(), kNow, 3));
  EXPECT_EQ(read(broken_store_name(dir.path(), kNow)), "first");
  EXPECT_EQ(read(*aside), "second");
}

TEST(SetAsideBrokenStore, FailsWhenThereIsNothingToMove) {
  TempDir dir;
  auto aside = set_aside_broken_store(dir.path(), kNow);
  ASSERT_FALSE(aside.ok());
  // With no history.sqlite to move, the error must name that file.
  EXPECT_NE(aside.message().find("history.sqlite"), std::string::npos) << aside.message();
}

}  // namespace
}  // namespace orvale
