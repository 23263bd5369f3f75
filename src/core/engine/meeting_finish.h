#pragma once
// Storing a finished meeting: its history row and, for long enough meetings, its summary.

#include <cstdint>
#include <string>

#include "core/app/app.h"
#include "core/settings/settings.h"

namespace orvale {

// Stores the meeting's transcript as a history row (when history is saved) and asks the server
// for its summary. Returns the row id, 0 when no row was stored.
std::int64_t finish_meeting(App& app, const std::string& transcript, const std::string& token,
                            const Settings& settings, double seconds);

}  // namespace orvale
