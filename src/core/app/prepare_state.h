#pragma once
// The first half of start-up: the data directory, the database, the settings and the pruning of
// old recordings, ending with the assembled AppState that the shell places.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/app/app_state.h"
#include "core/app/data_dir.h"
#include "core/store/open_store.h"
#include "core/util/clock.h"
#include "core/util/result.h"

namespace orvale {

struct PreparedState {
  std::unique_ptr<AppState> state;
  // What the user must be told once the program runs (a damaged history file was set aside), or
  // none.
  std::optional<std::string> notice;
};

// Resolves and creates the data directory (mode 0700), opens and migrates history.sqlite, loads
// and migrates settings.json, then deletes the kept recordings of rows older than 30 days and
// queues the recordings that the program left unfinished when it stopped.
// A history file that is not a database or is damaged is set aside (broken_store.h) and a new one
// started; the notice then says where the old file went.
// Fails, with a reason in words for the user, when the directory cannot be resolved or created,
// the database is still locked by another program after `store_busy_timeout`, or it cannot be
// opened, set aside or migrated; a bad settings file or a failed pruning never fails start-up.
Result<PreparedState> prepare_app_state(const EnvLookup& env = process_env, Clock& clock = system_clock(),
                                        std::chrono::milliseconds store_busy_timeout = kStoreBusyTimeout);

}  // namespace orvale
