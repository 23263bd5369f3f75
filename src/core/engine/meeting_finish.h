#pragma once
// Storing a finished meeting: its history row and, for long enough meetings, its summary.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/app.h"
#include "core/settings/settings.h"
#include "core/util/result.h"

namespace orvale {

// Stores the meeting's transcript as a history row (when history is saved; carrying
// `recording_id` when it is not empty), emits `history-changed` and `status` done/meeting, then,
// for a stored meeting of more than 60 s with polish on and cleanup not "none", waits for its
// summary from the server and stores it (`history-changed` again). Returns the row id, 0 when no
// row was stored (history off); a failed summary changes nothing. When the row cannot be stored
// returns the database's error and emits nothing, so that the caller keeps the audio.
Result<std::int64_t> finish_meeting(App& app, const std::string& transcript, const std::string& token,
                                    const Settings& settings, double seconds, std::string_view recording_id = {});

}  // namespace orvale
