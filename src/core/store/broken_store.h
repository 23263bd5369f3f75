#pragma once
// A history file that is not a database, or a damaged one, is never deleted: it is set aside
// beside itself, so the program can start on a new one and the user can still recover it.

#include <cstdint>
#include <filesystem>

#include "core/util/result.h"

namespace orvale {

// The name a damaged store is moved to: "history.sqlite.broken-<UTC time>" with the time as
// YYYYMMDD-HHMMSS, and "-2", "-3"... after it when that name is taken.
std::filesystem::path broken_store_name(const std::filesystem::path& data_dir, std::int64_t now_ms, int attempt = 1);

// Moves `data_dir`/history.sqlite to a free broken_store_name, and its journal, WAL and
// shared-memory files (when present) beside it with the same suffixes, so SQLite still pairs them.
// Nothing is overwritten. Returns the new path of the file, or the system's error (the files not
// yet moved then stay where they were).
Result<std::filesystem::path> set_aside_broken_store(const std::filesystem::path& data_dir, std::int64_t now_ms);

}  // namespace orvale
