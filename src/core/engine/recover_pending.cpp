// The recovery of queued recordings, run by the account poller after every successful check and
// by the pending_retry command.
#include <memory>

#include "core/api/device_token.h"
#include "core/api/status_events.h"
#include "core/engine/meeting_finish.h"
#include "core/engine/offline_queue.h"
#include "core/engine/postprocess.h"
#include "core/settings/settings_store.h"
#include "core/store/history_rows.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

// Holds the single-run flag for one run and gives it back on every way out.
class RecoveryGuard {
 public:
  explicit RecoveryGuard(std::atomic<bool>& flag) : flag_(flag), owner_(!flag.exchange(true)) {}
  ~RecoveryGuard() {
    if (owner_) flag_.store(false);
  }
  RecoveryGuard(const RecoveryGuard&) = delete;
  RecoveryGuard& operator=(const RecoveryGuard&) = delete;
  bool owner() const { return owner_; }

 private:
  std::atomic<bool>& flag_;
  bool owner_;
};

bool recording_active(AppState& state) { return state.recording.lock()->has_value(); }

// Replays the entry's samples through a speech session of its own.
SessionOutcome transcribe_stored(App& app, const std::string& token, std::string_view samples, RecordingMode mode) {
  auto chunks = split_stored_samples(samples);
  auto audio = std::make_shared<AudioChannel>();
  app.runtime.spawn([audio, chunks = std::move(chunks), &clock = app.clock,
                     interval = app.timings.feed_interval]() mutable {
    feed_stored_audio(std::move(chunks), *audio, clock, interval);
  });
  const std::atomic<bool> never_cancelled{false};
  double seconds = 0;
  auto outcome = run_session(app.session_context(), token, nullptr, *audio, never_cancelled, seconds, mode, false);
  audio->close();  // the feeder stops at its next chunk
  return outcome;
}

// Stores the entry's text with its recording id. False when the row could not be stored.
bool store_recovered(App& app, const Meta& meta, RecordingMode mode, const std::string& token,
                     const std::string& transcript) {
  if (transcript.empty()) return true;
  const Settings settings = clone_settings(app.state);
  if (mode == RecordingMode::meeting)
    return finish_meeting(app, transcript, token, settings, meta.seconds, meta.id).ok();
  const std::string text = postprocess_text(app, transcript, token, settings, meta.app, meta.category);
  return insert_recorded_history(app.state, meta.id, "dictation", text, transcript, meta.app, meta.category,
                                 meta.seconds, app.clock)
      .ok();
}

}  // namespace

void recover_pending(App& app) {
  RecoveryGuard guard(app.state.recovering);
  if (!guard.owner()) return;
  const auto token = load_device_token(app.platform.keychain);
  if (!token) return;

  for (const Meta& meta : list_pending(app.state.data_dir)) {
    if (recording_active(app.state)) return;
    // Stored before the program stopped, its files not yet gone: it is not stored again.
    auto stored = history_holds_recording(app.state, meta.id);
    if (!stored) return;  // the history cannot be read now: the next run tries again
    if (*stored) {
      delete_pending(app.state.data_dir, meta.id);
      app.platform.events.emit("pending-changed", nullptr);
      continue;
    }
    // No audio (a .json without its .pcm, or something else in its place): nothing to transcribe
    // and nothing to store.
    auto samples = read_stored_file(pending_dir(app.state.data_dir) / (meta.id + ".pcm"));
    if (!samples) continue;

    const RecordingMode mode = meta.kind == "meeting" ? RecordingMode::meeting : RecordingMode::dictation;
    const SessionOutcome outcome = transcribe_stored(app, *token, *samples, mode);
    if (outcome.kind != SessionOutcome::Kind::text) return;
    // A row that cannot be stored (a locked or full database) keeps the recording queued.
    if (!store_recovered(app, meta, mode, *token, outcome.text)) return;
    app.hooks.checkpoint("row-stored");

    delete_pending(app.state.data_dir, meta.id);
    app.platform.events.emit("history-changed", nullptr);
    app.platform.events.emit("pending-changed", nullptr);
    emit_status(app.platform.events, "done", "recovered");
  }
}

}  // namespace orvale
