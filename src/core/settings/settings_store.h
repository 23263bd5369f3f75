#pragma once
// The live settings record in AppState and its file settings.json in the data directory.

#include <filesystem>

#include "core/app/app_state.h"
#include "core/settings/settings.h"
#include "core/util/result.h"

namespace orvale {

// The name of the settings file inside the data directory.
inline constexpr const char* kSettingsFileName = "settings.json";

// A copy of the live record, taken under the settings lock (held only for the copy).
Settings clone_settings(AppState& state);

// Reads settings.json from `data_dir` by the strict reading rules. Never fails: a missing,
// unreadable or invalid file gives the defaults for the whole record and writes nothing. A file
// below revision 2 is migrated ("CommandOrControl+Shift+Space" becomes "CapsLock", the revision
// becomes 2) and written back; a failure of that write is ignored and the migrated record is
// returned anyway.
Settings load_settings(const std::filesystem::path& data_dir);

// Stores `settings`: writes settings.json whole (a crash or failure never leaves a partial file)
// and only then replaces the live record. Stores run one at a time from the write through the
// replacement, so the file and the live record always hold the same store. On failure returns
// the system's error text and leaves both the file and the live record as they were.
Status write_settings(AppState& state, Settings settings);

}  // namespace orvale
