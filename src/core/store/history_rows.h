#pragma once
// The fixed statements that write and read `history` rows. Each call takes the `db` lock for
// its one statement; none holds the settings lock at the same time. Errors carry the
// database's own text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app/app_state.h"
#include "core/store/history_item.h"
#include "core/util/clock.h"
#include "core/util/result.h"

namespace orvale {

// Stores a finished result with its fixes count and `created` = clock.now_ms(). Returns the new
// row id, 0 when nothing was stored (save_history off, or `text` blank), or the database error.
// Texts are stored as given, not trimmed.
Result<std::int64_t> insert_history(AppState& state, std::string_view kind, std::string_view text,
                                    std::string_view raw, std::string_view app, std::string_view category,
                                    double seconds, Clock& clock = system_clock());

// As insert_history, for the result of the queued recording `recording_id` (kept in the row's
// `recording` column; an empty id stores none, as insert_history does). A recording already
// stored gives the database's constraint error.
Result<std::int64_t> insert_recorded_history(AppState& state, std::string_view recording_id, std::string_view kind,
                                             std::string_view text, std::string_view raw, std::string_view app,
                                             std::string_view category, double seconds, Clock& clock = system_clock());

// Whether a row holds the result of the queued recording `recording_id`, or the database error.
Result<bool> history_holds_recording(AppState& state, std::string_view recording_id);

// Stores a row whose transcription failed (empty text and raw, failed 1) whatever save_history
// says. Returns the new row id or the database error.
Result<std::int64_t> insert_failed_history(AppState& state, std::string_view kind, std::string_view app,
                                           std::string_view category, double seconds,
                                           Clock& clock = system_clock());

// The row with `id`; nothing when it is missing, unreadable or the database fails.
std::optional<HistoryItem> get_history_entry(AppState& state, std::int64_t id);

// Sets the row's summary. A missing row changes nothing and is a success.
Status set_history_summary(AppState& state, std::int64_t id, std::string_view summary);

// Sets the row's `audio` flag (recordings/<id>.wav exists). Errors are ignored.
void set_history_audio(AppState& state, std::int64_t id, bool audio);

// Rows newest first, at most `limit` (negative: no limit). Empty `query`, `kind` and `group` match
// every row; `text` must contain `query` as written, ASCII letters in either case (SQL LIKE with
// '%', '_' and '\' escaped, so they are plain characters); `liked_only` keeps liked rows. Unreadable rows are left
// out; a failure while stepping ends the list there. Fails only when the query cannot start.
Result<std::vector<HistoryItem>> query_history(AppState& state, std::string_view query, std::string_view kind,
                                               bool liked_only, std::string_view group, std::int64_t limit);

}  // namespace orvale
