#pragma once
// A real history.sqlite in a fresh folder, placed in an AppState as start-up does, plus raw SQL
// for rows that the store's own statements would never write.

#include <gtest/gtest.h>

#include <string>

#include "core/app/app_state.h"
#include "core/store/open_store.h"
#include "fakes/fake_clock.h"
#include "support/temp_dir.h"

namespace orvale::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    state.data_dir = dir.path();
    auto db = open_store(dir.path());
    ASSERT_TRUE(db.ok()) << db.message();
    *state.db.lock() = std::move(*db);
  }

  // Runs `sql` on the state's connection; fails the test on an error.
  void exec(const std::string& sql) {
    auto db = state.db.lock();
    char* message = nullptr;
    int rc = sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

  // The first column of the first row of `sql`, as text ("NULL" for none).
  std::string scalar(const std::string& sql) {
    auto db = state.db.lock();
    sqlite3_stmt* stmt = nullptr;
    std::string value = "NULL";
    if (sqlite3_prepare_v2(db->get(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  }

  TempDir dir;
  AppState state;
  fakes::FakeClock clock;
};

}  // namespace orvale::testing
