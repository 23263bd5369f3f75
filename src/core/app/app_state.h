#pragma once
// The per-process shared state, placed once by start-up and never replaced.
//
// Lock order (outermost first): the process-wide muted-by-us flag, then `recording`, then
// `settings` and `mic_test`. `db` is taken for one statement or query and never while
// `settings` is held. Settings are copied out under their lock and used from the copy.
// `settings_store` is taken before `settings` and never while `settings` is held.
// `deliveries` is taken by a task that holds no other lock and is held across the blocking
// clipboard work of one delivery; `delivery_order` is waited on before `deliveries` is taken,
// never while it is held, and its own lock is innermost.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "core/audio/capture.h"
#include "core/engine/delivery_line.h"
#include "core/engine/delivery_order.h"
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
  // Recording tasks still running (transcribing, storing, pasting, finishing a meeting), held by
  // DictationTask; the restart after an update waits until there are none. Counted up only while
  // the `recording` lock is held and a recording is placed, so that the restart, holding that
  // lock, sees either the recording or its task.
  std::atomic<int> dictation_tasks{0};
  // Clipboard and keystroke sequences, one at a time.
  DeliveryLine deliveries;
  // The order in which recordings' texts land: the order their recordings started.
  DeliveryOrder delivery_order;
};

// Counts one running recording task in AppState::dictation_tasks for as long as it lives.
class DictationTask {
 public:
  explicit DictationTask(AppState& state) : count_(&state.dictation_tasks) { count_->fetch_add(1); }
  ~DictationTask() {
    if (count_) count_->fetch_sub(1);
  }
  DictationTask(DictationTask&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  DictationTask& operator=(DictationTask&&) = delete;
  DictationTask(const DictationTask&) = delete;
  DictationTask& operator=(const DictationTask&) = delete;

 private:
  std::atomic<int>* count_;
};

}  // namespace orvale
