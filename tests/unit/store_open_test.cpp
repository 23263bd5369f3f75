/*
 * Tests open_store and migrate_history_columns on real files in temporary directories. They cover
 * the schema and file mode of a fresh store, upgrades of older history tables, reopening, and how
 * each failure is classed as broken, locked or other. The helpers use a separate raw SQLite
 * connection to build old, damaged or locked files and to read results back, so the checks do not
 * depend on the store code under test. Lock cases hold a transaction on that connection while
 * open_store runs with a short busy timeout, then release it and open again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/store/history_rows.h"
#include "core/store/open_store.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The oldest history schema; its last character is the closing parenthesis, which tests cut off to
// append more columns.
constexpr const char* kFiveColumns =
    "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER NOT NULL, kind TEXT NOT NULL, "
    "text TEXT NOT NULL, seconds REAL NOT NULL DEFAULT 0)";

// A connection of its own, as an older build or another process would hold it.
Connection raw_open(const fs::path& path) {
  // Wraps the handle in Connection, the same type open_store returns, so the helpers below read
  // either kind of connection alike.
  sqlite3* handle = nullptr;
  sqlite3_open(path.c_str(), &handle);
  return Connection(handle);
}

void raw_exec(const Connection& db, const std::string& sql) {
  // On failure the assertion prints the statement together with SQLite's message; being fatal
  // inside a helper, it ends only this call.
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message ? message : "");
}

std::vector<std::string> strings_of(const Connection& db, const std::string& sql, int column = 0) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = sqlite3_column_text(stmt, column);
    out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string scalar_of(const Connection& db, const std::string& sql) {
  auto values = strings_of(db, sql);
  // Returns the first column of the first row, or an empty string when there are no rows.
  return values.empty() ? "" : values[0];
}

// The fifteen history columns in table order: the five of kFiveColumns, then the ten the migration
// appends, in the order it appends them.
const std::vector<std::string> kAllHistoryColumns = {"id",      "created", "kind",  "text", "seconds",
                                                     "raw",     "app",     "category", "fixes", "summary",
                                                     "liked",   "grp",     "audio", "failed", "recording"};

TEST(OpenStore, FreshDirectoryGetsTheWholeSchemaInAPrivateFile) {
  TempDir dir;
  // Even a permissive umask must not make the file readable by others.
  mode_t old_mask = ::umask(022);
  auto db = open_store(dir.path());
  ::umask(old_mask);
  ASSERT_TRUE(db.ok()) << db.message();

  struct stat st {};
  ASSERT_EQ(::stat((dir / "history.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Besides the derived search index (its table, shadow tables and triggers).
  EXPECT_EQ(strings_of(*db, "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' "
                            "AND name NOT LIKE 'history_search%' ORDER BY name"),
            (std::vector<std::string>{"dictionary", "history", "snippets"}));
  // The sql IS NOT NULL test keeps declared indexes and drops those SQLite makes for constraints,
  // whose sql is NULL.
  EXPECT_EQ(strings_of(*db, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='history' "
                            "AND sql IS NOT NULL"),
            (std::vector<std::string>{"history_created", "history_recording"}));
  EXPECT_EQ(strings_of(*db, "PRAGMA table_info(history)", 1), kAllHistoryColumns);
  EXPECT_EQ(strings_of(*db, "PRAGMA table_info(history)", 2),
            (std::vector<std::string>{"INTEGER", "INTEGER", "TEXT", "TEXT", "REAL", "TEXT", "TEXT", "TEXT",
                                      "INTEGER", "TEXT", "INTEGER", "TEXT", "INTEGER", "INTEGER", "TEXT"}));
  EXPECT_EQ(strings_of(*db, "PRAGMA table_info(snippets)", 1),
            (std::vector<std::string>{"id", "phrase", "replacement", "created"}));
  // Column 4 of table_info is the default as written, so the third dictionary column defaults to
  // an empty string and the others have no default.
  EXPECT_EQ(strings_of(*db, "PRAGMA table_info(dictionary)", 4),
            (std::vector<std::string>{"NULL", "NULL", "''", "NULL"}));

  // Nothing beyond the busy timeout is set.
  EXPECT_EQ(scalar_of(*db, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(scalar_of(*db, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(scalar_of(*db, "PRAGMA foreign_keys"), "0");
  // A user_version of 0 means no schema number is recorded; upgrades instead go by which columns
  // exist, as MigrateHistoryColumns shows.
  EXPECT_EQ(scalar_of(*db, "PRAGMA user_version"), "0");
}

TEST(OpenStore, OldFiveColumnFileKeepsItsRowsAndGainsTheNewColumns) {
  TempDir dir;
  {
    // This connection's scope ends before open_store opens the same file.
    auto old = raw_open(dir / "history.sqlite");
    raw_exec(old, kFiveColumns);
    raw_exec(old, "INSERT INTO history(created,kind,text,seconds) VALUES(1000,'dictation','old words',2.5)");
  }
  auto db = open_store(dir.path());
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_EQ(strings_of(*db, "PRAGMA table_info(history)", 1), kAllHistoryColumns);

  // A hand-built AppState holds the upgraded connection so that get_history_entry can read the old
  // row.
  AppState state;
  state.data_dir = dir.path();
  *state.db.lock() = std::move(*db);
  auto row = get_history_entry(state, 1);
  ASSERT_TRUE(row.has_value());
  // The old row's own values survive, and every added column reads as its default: empty texts and
  // false flags.
  EXPECT_EQ(*row, (HistoryItem{1, 1000, "dictation", "old words", "", "", 2.5, "", false, "", false, false}));
}

TEST(OpenStore, ReopeningKeepsRowsAndSchema) {
  TempDir dir;
  {
    auto first = open_store(dir.path());
    ASSERT_TRUE(first.ok());
    // Written through the store's own connection, whose scope ends before the file is reopened.
    raw_exec(*first, "INSERT INTO snippets(phrase,replacement,created) VALUES('sig','Best, Ana',5)");
  }
  auto second = open_store(dir.path());
  ASSERT_TRUE(second.ok()) << second.message();
  // Reopening left the snippets table and its row as they were.
  EXPECT_EQ(scalar_of(*second, "SELECT replacement FROM snippets"), "Best, Ana");
}

// Statements the connection runs, as traced by SQLite.
int record_statement(unsigned, void* context, void* stmt, void*) {
  // Installed for SQLITE_TRACE_STMT, so the second pointer is the statement and the context is the
  // vector passed to sqlite3_trace_v2.
  auto* out = static_cast<std::vector<std::string>*>(context);
  // Expanded SQL puts bound values in place of parameters; SQLite allocates it, so it is freed
  // with sqlite3_free, which accepts NULL.
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql) out->push_back(sql);
  sqlite3_free(sql);
  return 0;
}

// Each case starts from the five columns plus some later ones. It checks that the migration issues
// ALTER statements only for the missing columns, in fixed list order, and that the table ends with
// all fifteen. The last two cases declare columns without NOT NULL or defaults, so presence is
// judged by name, not by type.
TEST(MigrateHistoryColumns, AddsOnlyMissingColumnsInListOrder) {
  struct Case {
    const char* name;
    std::string extra_columns;  // appended to the five of the first schema statement
    std::vector<std::string> added;
  } cases[] = {
      {"five columns",
       "",
       {"raw", "app", "category", "fixes", "summary", "liked", "grp", "audio", "failed", "recording"}},
      {"an earlier version up to fixes",
       ", raw TEXT NOT NULL DEFAULT '', app TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '', "
       "fixes INTEGER NOT NULL DEFAULT 0",
       {"summary", "liked", "grp", "audio", "failed", "recording"}},
      {"a gap in the middle", ", raw TEXT NOT NULL DEFAULT '', audio INTEGER NOT NULL DEFAULT 0",
       {"app", "category", "fixes", "summary", "liked", "grp", "failed", "recording"}},
      {"every column of the earlier version",
       ", raw TEXT, app TEXT, category TEXT, fixes INTEGER, summary TEXT, liked INTEGER, grp TEXT, audio "
       "INTEGER, failed INTEGER",
       {"recording"}},
      {"everything present",
       ", raw TEXT, app TEXT, category TEXT, fixes INTEGER, summary TEXT, liked INTEGER, grp TEXT, audio "
       "INTEGER, failed INTEGER, recording TEXT",
       {}},
  };
  // The exact column definitions the migration must use; recording alone is a nullable TEXT
  // without a default.
  const std::map<std::string, std::string> types = {
      {"raw", "TEXT NOT NULL DEFAULT ''"},     {"app", "TEXT NOT NULL DEFAULT ''"},
      {"category", "TEXT NOT NULL DEFAULT ''"}, {"fixes", "INTEGER NOT NULL DEFAULT 0"},
      {"summary", "TEXT NOT NULL DEFAULT ''"}, {"liked", "INTEGER NOT NULL DEFAULT 0"},
      {"grp", "TEXT NOT NULL DEFAULT ''"},     {"audio", "INTEGER NOT NULL DEFAULT 0"},
      {"failed", "INTEGER NOT NULL DEFAULT 0"}, {"recording", "TEXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto db = raw_open(dir / "history.sqlite");
    std::string create = kFiveColumns;
    // Drops the closing parenthesis of kFiveColumns and puts it back after the extra columns.
    raw_exec(db, create.substr(0, create.size() - 1) + c.extra_columns + ")");
    std::vector<std::string> traced;
    // Tracing starts after the table exists, so only the migration's own statements are recorded.
    sqlite3_trace_v2(db.get(), SQLITE_TRACE_STMT, record_statement, &traced);

    ASSERT_TRUE(migrate_history_columns(db).ok());

    std::vector<std::string> expected;
    for (const auto& name : c.added) expected.push_back("ALTER TABLE history ADD COLUMN " + name + " " + types.at(name));
    std::vector<std::string> alters;
    for (const auto& sql : traced)
      if (sql.rfind("ALTER", 0) == 0) alters.push_back(sql);
    EXPECT_EQ(alters, expected);
    EXPECT_EQ(strings_of(db, "SELECT count(*) FROM pragma_table_info('history')"), std::vector<std::string>{"15"});
  }
}

// A store with enough rows to span many pages, closed again.
void write_store_with_rows(const fs::path& dir) {
  // 300 rows, each with a 900-character text built by SQLite's printf, come to about 270,000
  // bytes. That is enough that halving the file, or overwriting it at offset 81,920, lands inside
  // row data; the connection ends when the function returns.
  auto db = open_store(dir);
  ASSERT_TRUE(db.ok()) << db.message();
  raw_exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                "INSERT INTO history(created,kind,text) SELECT i,'dictation',printf('%.*c',900,'w') FROM n");
}

TEST(OpenStore, FailuresSayWhatKindTheyAre) {
  // Damage to the file's contents must come back as broken. Paths that cannot be opened, and
  // schemas that cannot be upgraded, must come back as other.
  struct Case {
    const char* name;
    std::function<fs::path(const TempDir&)> prepare;  // returns the data directory to open
    StoreFailure kind;
  } cases[] = {
      {"garbage file",
       [](const TempDir& dir) {
         // The temporary stream closes at the end of the statement, so the file is complete before
         // the open.
         std::ofstream(dir / "history.sqlite") << std::string(4096, 'x');
         return dir.path();
       },
       StoreFailure::broken},
      {"database header followed by garbage",
       [](const TempDir& dir) {
         // The file starts with SQLite's header string and its terminating NUL, but nothing valid
         // follows it.
         std::ofstream(dir / "history.sqlite") << "SQLite format 3" << '\0' << std::string(8192, '\x7f');
         return dir.path();
       },
       StoreFailure::broken},
      {"truncated to half its pages",
       [](const TempDir& dir) {
         write_store_with_rows(dir.path());
         fs::resize_file(dir / "history.sqlite", fs::file_size(dir / "history.sqlite") / 2);
         return dir.path();
       },
       StoreFailure::broken},
      {"a page in the middle overwritten",
       [](const TempDir& dir) {
         write_store_with_rows(dir.path());
         std::fstream file(dir / "history.sqlite", std::ios::in | std::ios::out | std::ios::binary);
         // 81,920 bytes in, well inside the roughly 270,000 bytes of rows.
         file.seekp(4096 * 20);
         file << std::string(4096, '\x55');
         return dir.path();
       },
       StoreFailure::broken},
      {"missing data directory", [](const TempDir& dir) { return dir / "not-created"; }, StoreFailure::other},
      {"data directory below a regular file",
       [](const TempDir& dir) {
         std::ofstream(dir / "plain") << "x";
         return dir / "plain" / "data";
       },
       StoreFailure::other},
      {"database path is a folder",
       [](const TempDir& dir) {
         fs::create_directory(dir / "history.sqlite");
         return dir.path();
       },
       StoreFailure::other},
      {"older file with a clashing column name",
       [](const TempDir& dir) {
         auto old = raw_open(dir / "history.sqlite");
         std::string create = kFiveColumns;
         // SQLite column names are case-insensitive, so RAW already takes the name raw and adding
         // that column fails; this failure must count as other, not broken.
         raw_exec(old, create.substr(0, create.size() - 1) + ", RAW TEXT)");
         return dir.path();
       },
       StoreFailure::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto db = open_store(c.prepare(dir));
    ASSERT_FALSE(db.ok());
    EXPECT_FALSE(db.message().empty());
    // Every case must give a non-empty message and the expected kind.
    EXPECT_EQ(db.error().kind, c.kind) << db.message();
  }
}

TEST(OpenStore, AnUnreadableFileIsNotTakenForADamagedOne) {
  // File modes do not hold back root, so the file would still be readable.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "file modes do not bind root";
  }
  TempDir dir;
  write_store_with_rows(dir.path());
  // With no read or write permission the open fails, and the kind must still be other because
  // nothing shows the contents are damaged.
  fs::permissions(dir / "history.sqlite", fs::perms::none);
  auto db = open_store(dir.path());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind, StoreFailure::other) << db.message();
}

// Another program holding the file: every step that reads it waits for the busy timeout, then the
// failure says it was a lock.
TEST(OpenStore, ALockHeldByAnotherConnectionIsWaitedForThenReportedAsLocked) {
  // A complete store needs only reads at open, so only an exclusive lock blocks it; a file without
  // the schema needs writes, which a write lock already blocks.
  struct Case {
    const char* name;
    bool existing_store;  // a complete store (the schema step only reads) or a bare file
    const char* lock;
  } cases[] = {
      {"exclusive lock on a complete store", true, "BEGIN EXCLUSIVE"},
      {"exclusive lock on a file without the schema", false, "BEGIN EXCLUSIVE"},
      {"write lock on a file without the schema", false, "BEGIN IMMEDIATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing_store) {
      ASSERT_TRUE(open_store(dir.path()).ok());
    }
    auto holder = raw_open(dir / "history.sqlite");
    // In the cases without a store this creates the file, so open_store later finds a database
    // that lacks its schema.
    raw_exec(holder, "CREATE TABLE IF NOT EXISTS other(x)");
    raw_exec(holder, c.lock);
    raw_exec(holder, "INSERT INTO other VALUES(1)");

    const auto started = std::chrono::steady_clock::now();
    // A 300 ms busy timeout keeps the test short; the 250 ms floor leaves room for timer
    // granularity while still proving the open waited.
    auto db = open_store(dir.path(), std::chrono::milliseconds(300));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().kind, StoreFailure::locked) << db.message();
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "gave up without waiting";

    // Once the holder commits, the same open succeeds, so the failure came from the lock alone.
    raw_exec(holder, "COMMIT");
    auto later = open_store(dir.path(), std::chrono::milliseconds(300));
    EXPECT_TRUE(later.ok()) << later.message();
  }
}

}  // namespace
}  // namespace orvale
