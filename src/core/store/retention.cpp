/*
 * Collects the ids of old kept recordings with the `db` lock held, then deletes each file with the
 * lock released, and clears a row's `audio` flag only when nothing is left at its path.
 */
#include "core/store/retention.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/store/history_rows.h"
#include "core/store/statement.h"

namespace orvale {

namespace {

std::vector<std::int64_t> old_recording_ids(AppState& state, std::int64_t cutoff) {
  std::vector<std::int64_t> ids;
  // The lock lives as long as `db`, so it is released when this function returns, before any file
  // is touched.
  auto db = state.db.lock();
  auto select = Statement::prepare(db->get(), "SELECT id FROM history WHERE audio=1 AND failed=0 AND created<?1");
  if (!select) return ids;
  select->bind(1, cutoff);
  for (;;) {
    auto row = select->step();
    // A failed step ends the scan just as the last row does; the ids read so far are still
    // returned.
    if (!row || !*row) break;
    if (auto id = column_int(select->get(), 0)) ids.push_back(*id);
  }
  return ids;
}

// True when nothing is left at `path`: deleted now, or never there.
bool delete_recording(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  struct stat st {};
  // The error from remove is ignored; only lstat decides, and ENOENT or ENOTDIR means the path
  // holds nothing.
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

void prune_old_recordings(AppState& state, Clock& clock) {
  const std::int64_t cutoff = clock.now_ms() - kRecordingRetentionMs;
  const auto folder = state.data_dir / "recordings";
  for (std::int64_t id : old_recording_ids(state, cutoff)) {
    if (delete_recording(folder / (std::to_string(id) + ".wav"))) set_history_audio(state, id, false);
  }
}

}  // namespace orvale
