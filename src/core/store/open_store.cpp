#include "core/store/open_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include "core/store/search_index.h"
#include "core/store/statement.h"

namespace orvale {

namespace {

// Stored as one text; the statements are separated by a line feed and thirteen blanks.
constexpr const char* kSchemaBatch =
    "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER NOT NULL, "
    "kind TEXT NOT NULL, text TEXT NOT NULL, seconds REAL NOT NULL DEFAULT 0);\n"
    "             CREATE INDEX IF NOT EXISTS history_created ON history(created);\n"
    "             CREATE TABLE IF NOT EXISTS dictionary(id INTEGER PRIMARY KEY AUTOINCREMENT, phrase TEXT "
    "NOT NULL UNIQUE, replacement TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL);\n"
    "             CREATE TABLE IF NOT EXISTS snippets(id INTEGER PRIMARY KEY AUTOINCREMENT, phrase TEXT "
    "NOT NULL UNIQUE, replacement TEXT NOT NULL, created INTEGER NOT NULL);";

struct ColumnMigration {
  const char* name;
  const char* type;
};

constexpr ColumnMigration kHistoryColumns[] = {
    {"raw", "TEXT NOT NULL DEFAULT ''"},     {"app", "TEXT NOT NULL DEFAULT ''"},
    {"category", "TEXT NOT NULL DEFAULT ''"}, {"fixes", "INTEGER NOT NULL DEFAULT 0"},
    {"summary", "TEXT NOT NULL DEFAULT ''"}, {"liked", "INTEGER NOT NULL DEFAULT 0"},
    {"grp", "TEXT NOT NULL DEFAULT ''"},     {"audio", "INTEGER NOT NULL DEFAULT 0"},
    {"failed", "INTEGER NOT NULL DEFAULT 0"}, {"recording", "TEXT"},
};

// A recording is stored at most once: a row carries the id of the queued recording it came from
// (NULL for rows without one), so that a recording found again after a crash is not stored twice.
constexpr const char* kRecordingIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS history_recording ON history(recording) WHERE recording IS NOT NULL";

// The file holds voice transcripts: create it private before SQLite opens it (SQLite would
// create it with 0644 less the umask). An existing file is left as it is.
Status create_private_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return fail("cannot create " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Status migrate_history_columns(const Connection& db) {
  std::set<std::string> present;
  {
    auto query = Statement::prepare(db.get(), "PRAGMA table_info(history)");
    if (!query) return query.error();
    for (;;) {
      auto row = query->step();
      if (!row) return row.error();
      if (!*row) break;
      if (auto name = column_text(query->get(), 1)) present.insert(std::move(*name));
    }
  }
  for (const auto& column : kHistoryColumns) {
    if (present.count(column.name)) continue;
    auto added = exec_sql(db.get(), std::string("ALTER TABLE history ADD COLUMN ") + column.name + " " + column.type);
    if (!added) return added;
  }
  return exec_sql(db.get(), kRecordingIndex);
}

namespace {

// A file that does not even start as a database is known to be one before SQLite opens it: SQLite
// would otherwise delete a write-ahead log or journal beside it on closing. An empty file is a new
// database; a file that cannot be read is left for SQLite to report.
bool lacks_database_header(const std::filesystem::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[sizeof kHeader] = {};
  std::size_t got = 0;
  while (got < sizeof start) {
    const ssize_t n = ::read(fd, start + got, sizeof start - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got > 0 && std::memcmp(start, kHeader, sizeof kHeader) != 0;
}

StoreError store_error(sqlite3* db, std::string message) {
  // Extended codes are on: compare their primary part.
  const int code = (db ? sqlite3_errcode(db) : SQLITE_ERROR) & 0xff;
  StoreFailure kind = StoreFailure::other;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) kind = StoreFailure::locked;
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) kind = StoreFailure::broken;
  return StoreError{std::move(message), kind};
}

// SQLite reads only the pages a statement needs: a damaged page elsewhere would fail later
// statements one by one. The quick check reads them all once, at start-up.
Result<void, StoreError> check_sound(sqlite3* db) {
  auto check = Statement::prepare(db, "PRAGMA quick_check(1)");
  if (!check) return store_error(db, check.message());
  auto row = check->step();
  if (!row) return store_error(db, row.message());
  auto verdict = *row ? column_text(check->get(), 0) : std::nullopt;
  if (verdict == "ok") return {};
  return StoreError{"database disk image is malformed: " + verdict.value_or("no answer"), StoreFailure::broken};
}

}  // namespace

Result<Connection, StoreError> open_store(const std::filesystem::path& data_dir,
                                          std::chrono::milliseconds busy_timeout) {
  auto path = data_dir / kStoreFileName;
  if (auto created = create_private_file(path); !created) return StoreError{created.message()};
  if (lacks_database_header(path)) return StoreError{"file is not a database", StoreFailure::broken};

  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_EXRESCODE,
                           nullptr);
  Connection db(handle);
  if (rc != SQLITE_OK) return store_error(handle, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
  if (sqlite3_busy_timeout(db.get(), static_cast<int>(busy_timeout.count())) != SQLITE_OK)
    return store_error(db.get(), sqlite3_errmsg(db.get()));
  if (auto sound = check_sound(db.get()); !sound) return sound.error();
  if (auto schema = exec_sql(db.get(), kSchemaBatch); !schema) return store_error(db.get(), schema.message());
  if (auto migrated = migrate_history_columns(db); !migrated) return store_error(db.get(), migrated.message());
  // The search index is derived from the rows: without it searches only read more.
  (void)ensure_search_index(db.get());
  return db;
}

}  // namespace orvale
