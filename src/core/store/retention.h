#pragma once
// Start-up retention of kept recordings.

#include <cstdint>
#include <filesystem>

#include "core/app/app_state.h"
#include "core/util/clock.h"

namespace orvale {

// Kept recordings live until their row is older than this.
inline constexpr std::int64_t kRecordingRetentionMs = 30LL * 86'400'000;

// Deletes recordings/<id>.wav of every row with audio=1, failed=0 and created before
// clock.now_ms() - 30 days, and clears its `audio` flag once the file is gone (deleted or
// already missing); a file that stays keeps its flag so a later start tries again. Rows are
// never deleted. Every error is ignored. Takes the `db` lock per statement, never while
// deleting files.
void prune_old_recordings(AppState& state, Clock& clock = system_clock());

}  // namespace orvale
