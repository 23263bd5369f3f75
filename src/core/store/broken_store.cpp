/*
 * Moves an unusable database file, and any companion files beside it, aside under a UTC
 * time-stamped name so a fresh store can take its place. Candidate names are tried with increasing
 * attempt numbers. The main file moves first, and the companions follow to the same base name.
 */
#include "core/store/broken_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "core/store/open_store.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

// The files SQLite keeps beside the database and reads with it.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

std::string system_error(const char* step, const std::filesystem::path& path, int code) {
  return std::string(step) + " " + path.string() + ": " + std::strerror(code);
}

}  // namespace

// Milliseconds are truncated to whole seconds; attempt 1 adds no suffix, and attempt 3 appends
// "-3" after the stamp.
std::filesystem::path broken_store_name(const std::filesystem::path& data_dir, std::int64_t now_ms, int attempt) {
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string name = std::string(kStoreFileName) + ".broken-" + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return data_dir / name;
}

Result<std::filesystem::path> set_aside_broken_store(const std::filesystem::path& data_dir, std::int64_t now_ms) {
  const auto store = data_dir / kStoreFileName;
  std::filesystem::path aside;
  for (int attempt = 1;; ++attempt) {
    aside = broken_store_name(data_dir, now_ms, attempt);
    // A companion left under a candidate name would pair with the moved file: skip such names.
    bool taken = false;
    for (const char* suffix : kCompanions) taken = taken || name_taken(aside.string() + suffix);
    if (taken) continue;
    const int error = rename_no_replace(store, aside);
    if (error == 0) break;
    // Only a name clash (EEXIST) moves on to the next attempt, up to 100; any other failure
    // returns at once.
    if (error != EEXIST || attempt >= 100) return fail(system_error("cannot move", store, error));
  }
  // A companion that fails to move returns an error after the main file has already been moved.
  for (const char* suffix : kCompanions) {
    const std::filesystem::path from = store.string() + suffix;
    if (!name_taken(from)) continue;
    if (const int error = rename_no_replace(from, aside.string() + suffix); error != 0)
      return fail(system_error("cannot move", from, error));
  }
  return aside;
}

}  // namespace orvale
