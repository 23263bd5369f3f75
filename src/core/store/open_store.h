#pragma once
// history.sqlite: opening the file, its schema and the additive column migration.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/store/connection.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kStoreFileName = "history.sqlite";
inline constexpr std::chrono::milliseconds kStoreBusyTimeout{5000};

// Why the store could not be opened.
enum class StoreFailure {
  other,   // no access, a folder in its place, a foreign schema...
  locked,  // another connection held a lock for longer than the busy timeout
  broken,  // not a database, or a damaged one (SQLite's NOTADB or CORRUPT, or its quick check)
};

struct StoreError {
  std::string message;  // the database's (or the system's) text
  StoreFailure kind = StoreFailure::other;
  bool operator==(const StoreError&) const = default;
};

// Opens (creating it, mode 0600, when missing) `data_dir`/history.sqlite, sets the busy timeout
// (5000 ms; shorter in tests), checks that the file is a sound database, runs the schema batch and
// migrate_history_columns. Every step that reads the file waits out another connection's lock up
// to the busy timeout. The directory must exist.
// Returns the open connection, or the first error with its kind (the connection is closed then).
Result<Connection, StoreError> open_store(const std::filesystem::path& data_dir,
                                          std::chrono::milliseconds busy_timeout = kStoreBusyTimeout);

// Adds each column of the migration list that `history` lacks, in list order. The file has no
// version number: a column's presence is the migration's mark. Then makes sure no two rows hold
// the same recording id. Returns the first error.
Status migrate_history_columns(const Connection& db);

}  // namespace orvale
