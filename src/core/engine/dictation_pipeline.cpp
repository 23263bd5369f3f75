#include "core/engine/dictation_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "core/api/api_request.h"
#include "core/api/device_token.h"
#include "core/api/status_events.h"
#include "core/engine/delivery.h"
#include "core/engine/meeting_finish.h"
#include "core/engine/offline_queue.h"
#include "core/engine/pending_writer.h"
#include "core/engine/postprocess.h"
#include "core/engine/recording_control.h"
#include "core/engine/session_driver.h"
#include "core/settings/settings_store.h"
#include "core/store/history_rows.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Shorter recordings are neither queued nor kept after a failure.
constexpr double kMinKeptSeconds = 0.5;
// Longer meetings are stored without their audio.
constexpr double kMaxKeptMeetingSeconds = 1800.0;
constexpr const char* kSavedSuffix = " \u00b7 saved";
constexpr const char* kEmptyRewrite = "The rewrite came back empty.";

// One recording's task state, from the start of its session to the end of its branch.
struct Dictation {
  App& app;
  std::string token;
  std::shared_ptr<AudioChannel> audio;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::string target_app;
  std::string category;
  RecordingMode mode;
  PendingWriter writer;
  double seconds = 0;

  void status(std::string_view state, std::string_view message) {
    emit_status(app.platform.events, state, message);
  }
  void event(std::string_view name) { app.platform.events.emit(name, Json(nullptr)); }
  void discard() { discard_pending_audio(std::move(writer)); }
  void stop() { stop_recording(app, mode, false); }
  // Everything the capture still forwards, until the recording is stopped and its channel closes.
  void drain() {
    while (auto chunk = audio->recv()) write_recording_samples(writer, *chunk);
  }
  double writer_seconds() const { return static_cast<double>(writer.samples) / kAudioRate; }
  bool keepable() const { return writer_seconds() >= kMinKeptSeconds && !*cancelled; }
  const char* kind() const { return mode == RecordingMode::meeting ? "meeting" : "dictation"; }

  // Leaves the .pcm in the queue beside its Meta.
  Status queue() {
    Meta meta{writer.id, kind(), std::max<std::int64_t>(app.clock.now_ms(), 0), target_app, category,
              writer_seconds()};
    return save_pending_meta(std::move(writer), meta);
  }
};

void deliver_dictation(Dictation& d, const std::string& transcript) {
  const Settings settings = clone_settings(d.app.state);
  const std::string text = postprocess_text(d.app, transcript, d.token, settings, d.target_app, d.category);
  auto row = insert_history(d.app.state, "dictation", text, transcript, d.target_app, d.category, d.seconds,
                            d.app.clock);
  const std::int64_t row_id = row ? *row : 0;
  (void)keep_recording(d.app.state, std::move(d.writer), row_id, settings.save_history, settings.keep_audio);
  d.event("history-changed");
  deliver_text(d.app, text);
}

void deliver_meeting(Dictation& d, const std::string& transcript) {
  const Settings settings = clone_settings(d.app.state);
  const std::int64_t row_id = finish_meeting(d.app, transcript, d.token, settings, d.seconds);
  if (d.seconds <= kMaxKeptMeetingSeconds)
    (void)keep_recording(d.app.state, std::move(d.writer), row_id, settings.save_history, settings.keep_audio);
  else
    d.discard();
}

std::string read_selection(App& app) {
  try {
    auto selection = app.runtime.spawn_blocking([&app] { return capture_selection(app); }).get();
    if (selection) return std::move(selection).value();
  } catch (const std::exception&) {
  }
  return {};
}

void deliver_transform(Dictation& d, const std::string& transcript) {
  d.discard();
  const std::string selection = read_selection(d.app);
  d.status("transcribing", "");
  auto reply = api_call(d.app.api, HttpMethod::post, "app/transform", Json{{"command", transcript}, {"text", selection}},
                        d.token);
  if (!reply) {
    d.status("error", reply.error().message);
    return;
  }
  const Json& body = reply.value();
  std::string rewrite;
  if (body.is_object()) {
    auto text = body.find("text");
    if (text != body.end() && text->is_string()) rewrite = text->get<std::string>();
  }
  if (is_blank(rewrite)) {
    d.status("error", kEmptyRewrite);
    return;
  }
  (void)insert_history(d.app.state, "transform", rewrite, transcript + "\n\n" + selection, "", "other", 0,
                       d.app.clock);
  d.event("history-changed");
  deliver_text(d.app, rewrite);
}

void queue_offline(Dictation& d) {
  if (d.mode == RecordingMode::meeting) d.status("offline", "meeting");
  d.drain();
  d.stop();
  if (!d.keepable()) {
    d.discard();
    d.status("idle", "");
    return;
  }
  if (auto queued = d.queue(); !queued) {
    // The .pcm stays; the next start adopts it into the queue.
    d.status("error", queued.message());
    return;
  }
  d.status("offline", "saved");
  d.event("pending-changed");
}

// The server refused the session: the audio is kept with a failed history row for a later
// re-transcription.
void keep_failed(Dictation& d, const std::string& message) {
  d.stop();
  // Audio recorded while the refused session was asked for is still in the channel.
  d.drain();
  if (!d.keepable()) {
    d.discard();
    d.status("error", message);
    return;
  }
  auto row = insert_failed_history(d.app.state, d.kind(), d.target_app, d.category, d.writer_seconds(), d.app.clock);
  if (!row || *row <= 0) {
    d.discard();
    d.status("error", message);
    return;
  }
  if (pending_to_wav(d.writer, recording_path(d.app.state.data_dir, *row))) {
    set_history_audio(d.app.state, *row, true);
    d.event("history-changed");
    d.status("error", message + kSavedSuffix);
    return;
  }
  // No WAV: the audio waits in the queue instead of being lost.
  d.event("history-changed");
  const bool queued = d.queue().ok();
  d.status("error", message);
  if (queued) d.event("pending-changed");
}

void on_text(Dictation& d, const std::string& transcript) {
  if (transcript.empty()) {
    d.discard();
    d.status("idle", "");
    return;
  }
  switch (d.mode) {
    case RecordingMode::dictation: deliver_dictation(d, transcript); return;
    case RecordingMode::meeting: deliver_meeting(d, transcript); return;
    case RecordingMode::transform: deliver_transform(d, transcript); return;
  }
}

void on_offline(Dictation& d) {
  if (d.mode != RecordingMode::transform) return queue_offline(d);
  d.discard();
  d.stop();
  d.status("error", "offline");
}

void on_failed(Dictation& d, const std::string& message) {
  if (d.mode != RecordingMode::transform) return keep_failed(d, message);
  d.stop();
  d.discard();
  d.status("error", message);
}

}  // namespace

void run_dictation(App& app, std::shared_ptr<AudioChannel> audio, std::shared_ptr<std::atomic<bool>> cancelled,
                   std::string target_app, std::string category, RecordingMode mode) {
  auto token = load_device_token(app.platform.keychain);
  if (!token) return;
  const std::int64_t id_ms = std::max<std::int64_t>(app.clock.now_ms(), 0);
  (void)pending_dir(app.state.data_dir);
  Dictation d{app,    std::move(*token), std::move(audio), std::move(cancelled), std::move(target_app),
              std::move(category), mode,  create_pending_writer(app.state.data_dir, id_ms)};

  const SessionOutcome outcome =
      run_session(app.session_context(), d.token, &d.writer, *d.audio, *d.cancelled, d.seconds, mode, true);
  switch (outcome.kind) {
    case SessionOutcome::Kind::text: return on_text(d, outcome.text);
    case SessionOutcome::Kind::offline: return on_offline(d);
    case SessionOutcome::Kind::cancelled:
      d.discard();
      d.status("idle", "");
      return;
    case SessionOutcome::Kind::failed: return on_failed(d, outcome.text);
  }
}

}  // namespace orvale
