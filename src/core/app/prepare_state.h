#pragma once
// The first half of start-up: the data directory, the database, the settings and the pruning of
// old recordings, ending with the assembled AppState that the shell places.

#include <memory>

#include "core/app/app_state.h"
#include "core/app/data_dir.h"
#include "core/util/clock.h"
#include "core/util/result.h"

namespace orvale {

// Resolves and creates the data directory (mode 0700), opens and migrates history.sqlite, loads
// and migrates settings.json, then deletes the kept recordings of rows older than 30 days and
// queues the recordings that the program left unfinished when it stopped.
// Fails, with the reason, when the directory cannot be resolved or created, or the database
// cannot be opened or migrated; a bad settings file or a failed pruning never fails start-up.
Result<std::unique_ptr<AppState>> prepare_app_state(const EnvLookup& env = process_env,
                                                    Clock& clock = system_clock());

}  // namespace orvale
