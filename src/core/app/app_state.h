#pragma once
// The per-process shared state, placed once by start-up and never replaced.
//
// Lock order (outermost first): the process-wide muted-by-us flag, then `recording`, then
// `settings` and `mic_test`. `db` is taken for one statement or query and never while
// `settings` is held. Settings are copied out under their lock and used from the copy.
// `settings_store` is taken before `settings` and never while `settings` is held.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/audio/capture.h"
#include "core/engine/recording.h"
#include "core/settings/settings.h"
#include "core/store/connection.h"
#include "core/util/guarded.h"

namespace orvale {

struct AppState {
  std::filesystem::path data_dir;
  Guarded<Connection> db;
  Guarded<Settings> settings;
  // Held by write_settings from the file write through the replacement of `settings`, so the
  // file and the live record always end up holding the same store.
  std::mutex settings_store;
  // The active recording; before `settings` and `mic_test` in the lock order.
  Guarded<std::optional<Recording>> recording;
  // The running microphone test; after `recording` in the lock order.
  Guarded<std::optional<Capture>> mic_test;
  // Single-run guard of the recovery of queued recordings.
  std::atomic<bool> recovering{false};
};

}  // namespace orvale
