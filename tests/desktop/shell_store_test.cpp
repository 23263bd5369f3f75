// The real program with a history file it cannot use: a damaged one is set aside and the program
// runs on a new one; a locked one stops start-up, but only after telling the user.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "core/store/connection.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The files beside the history whose names start with "history.sqlite.broken-".
std::vector<fs::path> set_aside_files() {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(data_dir(), error))
    if (entry.path().filename().string().rfind("history.sqlite.broken-", 0) == 0) found.push_back(entry.path());
  return found;
}

TEST(ShellStore, AGarbageHistoryIsSetAsideAndTheUserToldWhere) {
  RUN_IN_SESSION();
  fs::create_directories(data_dir());
  const std::string garbage(8192, 'x');
  std::ofstream(data_dir() / "history.sqlite") << garbage;

  Program program;
  ASSERT_TRUE(tray_item()) << "the program did not start: " << program.output();
  EXPECT_FALSE(program.wait_exit(0ms).has_value());

  const auto aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), garbage) << "the damaged file was changed";

  // The new file is a working history.
  sqlite3* opened = nullptr;
  ASSERT_EQ(sqlite3_open_v2((data_dir() / "history.sqlite").c_str(), &opened, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  const Connection db(opened);
  EXPECT_EQ(sqlite3_exec(db.get(), "SELECT count(*) FROM history", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto notes = standin_dir() / "notifications.log";
  ASSERT_TRUE(eventually([&] { return !read_lines(notes).empty(); })) << "the user was not told";
  EXPECT_THAT(read_lines(notes)[0], HasSubstr(aside[0].string()));
}

TEST(ShellStore, ALockedHistoryIsReportedInANotificationBeforeTheProgramStops) {
  RUN_IN_SESSION();
  fs::create_directories(data_dir());
  sqlite3* opened = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir() / "history.sqlite").c_str(), &opened), SQLITE_OK);
  const Connection holder(opened);
  ASSERT_EQ(sqlite3_exec(holder.get(), "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  Program program({"--hidden"});
  const auto status = program.wait_exit(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_THAT(program.output(), HasSubstr("error while running Orvale"));
  const auto lines = read_lines(standin_dir() / "notifications.log");
  ASSERT_EQ(lines.size(), 1u) << "the user was not told";
  EXPECT_THAT(lines[0], HasSubstr("locked"));
  EXPECT_THAT(lines[0], HasSubstr(R"("summary": "Orvale")"));
  EXPECT_TRUE(read_lines(standin_dir() / "tray.log").empty());
  EXPECT_TRUE(set_aside_files().empty()) << "a locked file is not damaged";
}

}  // namespace
}  // namespace orvale::testing
