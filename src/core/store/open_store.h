#pragma once
// history.sqlite: opening the file, its schema and the additive column migration.

#include <filesystem>

#include "core/store/connection.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kStoreFileName = "history.sqlite";

// Opens (creating it, mode 0600, when missing) `data_dir`/history.sqlite, sets the 5000 ms busy
// timeout, runs the schema batch and migrate_history_columns. The directory must exist.
// Returns the open connection, or the first error (the connection is closed then).
Result<Connection> open_store(const std::filesystem::path& data_dir);

// Adds each column of the migration list that `history` lacks, in list order. The file has no
// version number: a column's presence is the migration's mark. Then makes sure no two rows hold
// the same recording id. Returns the first error.
Status migrate_history_columns(const Connection& db);

}  // namespace orvale
