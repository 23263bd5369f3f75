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
constexpr const char* kSeparator = " \u00b7 ";
constexpr const char* kSavedSuffix = " \u00b7 saved";
constexpr const char* kEmptyRewrite = "The rewrite came back empty.";

// What the user is told when speech cannot be kept; `reason` is the system's or the database's
// own words ("No space left on device", "database is locked").
std::string not_saved(const std::string& reason) { return "The recording could not be saved: " + reason + "."; }
std::string partly_saved(const std::string& reason) {
  return "Only part of the recording could be saved: " + reason + ".";
}
std::string text_not_saved(const std::string& reason) {
  return "The text could not be saved in the history: " + reason + ".";
}
std::string recording_not_kept(const std::string& reason) {
  return "The recording could not be kept: " + reason + ".";
}
std::string meeting_waits(const std::string& reason) {
  return "The meeting could not be saved in the history: " + reason + ". Its recording waits in the queue.";
}

const char* mode_name(RecordingMode mode) {
  switch (mode) {
    case RecordingMode::meeting: return "meeting";
    case RecordingMode::transform: return "transform";
    case RecordingMode::dictation: break;
  }
  return "dictation";
}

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
  DeliveryTurn turn;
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
  // The id that a history row of this recording carries: none without a queue file, whose id
  // may then be another recording's.
  std::string_view recording_id() const { return writer.path.empty() ? std::string_view() : writer.id; }

  // Leaves the .pcm in the queue beside its Meta, with the length of what the file holds.
  Status queue() {
    close_pending_file(writer);
    double stored_seconds = writer_seconds();
    if (!writer.complete()) {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(writer.path, error);
      stored_seconds = error ? 0 : static_cast<double>(bytes / 2) / kAudioRate;
    }
    Meta meta{writer.id, kind(), std::max<std::int64_t>(app.clock.now_ms(), 0), target_app, category, stored_seconds};
    return save_pending_meta(std::move(writer), meta);
  }
};

void deliver_dictation(Dictation& d, const std::string& transcript) {
  const Settings settings = clone_settings(d.app.state);
  const std::string text = postprocess_text(d.app, transcript, d.token, settings, d.target_app, d.category);
  // Stored and pasted after the texts of the recordings made before it.
  d.turn.wait(d.app.timings.order_wait);
  auto row = insert_recorded_history(d.app.state, d.recording_id(), "dictation", text, transcript, d.target_app,
                                     d.category, d.seconds, d.app.clock);
  const std::int64_t row_id = row ? *row : 0;
  d.app.hooks.checkpoint("row-stored");
  close_pending_file(d.writer);
  const std::string lost = d.writer.error;
  (void)keep_recording(d.app.state, std::move(d.writer), row_id, settings.save_history, settings.keep_audio);
  d.event("history-changed");
  deliver_text(d.app, text);
  d.turn.leave();
  // The text reached the front application; what could not be stored is said after it.
  if (!row)
    d.status("error", text_not_saved(row.message()));
  else if (row_id > 0 && settings.keep_audio && !lost.empty())
    d.status("error", recording_not_kept(lost));
}

void deliver_meeting(Dictation& d, const std::string& transcript) {
  const Settings settings = clone_settings(d.app.state);
  auto row = finish_meeting(d.app, transcript, d.token, settings, d.seconds, d.recording_id());
  if (!row) {
    // Nothing else holds the meeting's words: its audio waits in the queue for another try.
    if (!d.writer.path.empty() && d.queue()) {
      d.status("error", meeting_waits(row.message()));
      d.event("pending-changed");
    } else {
      d.discard();
      d.status("error", not_saved(row.message()));
    }
    return;
  }
  d.app.hooks.checkpoint("row-stored");
  if (d.seconds > kMaxKeptMeetingSeconds) return d.discard();
  close_pending_file(d.writer);
  const std::string lost = d.writer.error;
  (void)keep_recording(d.app.state, std::move(d.writer), *row, settings.save_history, settings.keep_audio);
  if (*row > 0 && settings.keep_audio && !lost.empty()) d.status("error", recording_not_kept(lost));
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
  d.turn.wait(d.app.timings.order_wait);
  (void)insert_history(d.app.state, "transform", rewrite, transcript + "\n\n" + selection, "", "other", 0,
                       d.app.clock);
  d.event("history-changed");
  deliver_text(d.app, rewrite);
}

void queue_offline(Dictation& d) {
  if (d.mode == RecordingMode::meeting) d.status("offline", "meeting");
  d.drain();
  d.stop();
  close_pending_file(d.writer);
  if (!d.keepable()) {
    d.discard();
    d.status("idle", "");
    return;
  }
  if (d.writer.path.empty()) {
    d.status("error", not_saved(d.writer.error));
    return;
  }
  const std::string lost = d.writer.error;
  if (auto queued = d.queue(); !queued) {
    // The .pcm stays; the next start adopts it into the queue.
    d.status("error", not_saved(lost.empty() ? queued.message() : lost));
    return;
  }
  d.status(lost.empty() ? "offline" : "error", lost.empty() ? "saved" : partly_saved(lost));
  d.event("pending-changed");
}

// The server refused the session: the audio is kept with a failed history row for a later
// re-transcription.
void keep_failed(Dictation& d, const std::string& message) {
  d.stop();
  // Audio recorded while the refused session was asked for is still in the channel.
  d.drain();
  close_pending_file(d.writer);
  if (!d.keepable()) {
    d.discard();
    d.status("error", message);
    return;
  }
  const std::string lost = d.writer.error;
  if (d.writer.path.empty()) {
    d.status("error", message + kSeparator + not_saved(lost));
    return;
  }
  auto row = insert_failed_history(d.app.state, d.kind(), d.target_app, d.category, d.writer_seconds(), d.app.clock);
  if (!row || *row <= 0) {
    d.discard();
    d.status("error", row ? message : message + kSeparator + not_saved(row.message()));
    return;
  }
  if (pending_to_wav(d.writer, recording_path(d.app.state.data_dir, *row))) {
    set_history_audio(d.app.state, *row, true);
    d.event("history-changed");
    d.status("error", lost.empty() ? message + kSavedSuffix : message + kSeparator + partly_saved(lost));
    return;
  }
  // No WAV: the audio waits in the queue instead of being lost.
  d.event("history-changed");
  auto queued = d.queue();
  d.status("error", queued ? message : message + kSeparator + not_saved(queued.message()));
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
                   std::string target_app, std::string category, RecordingMode mode, DeliveryTurn turn) {
  auto token = load_device_token(app.platform.keychain);
  if (!token) return;
  const std::int64_t id_ms = std::max<std::int64_t>(app.clock.now_ms(), 0);
  (void)pending_dir(app.state.data_dir);
  // An id that a history row holds is not taken again (after the clock stepped back): its
  // recording would count as stored already.
  auto stored = [&app](std::string_view id) {
    auto held = history_holds_recording(app.state, id);
    return held && *held;
  };
  Dictation d{app,    std::move(*token), std::move(audio), std::move(cancelled), std::move(target_app),
              std::move(category), mode,
              create_pending_writer(app.state.data_dir, id_ms, stored, app.hooks.create_queue_file),
              std::move(turn)};
  save_start_record(d.writer, Meta{d.writer.id, mode_name(mode), id_ms, d.target_app, d.category, 0});

  const SessionOutcome outcome =
      run_session(app.session_context(), d.token, &d.writer, *d.audio, *d.cancelled, d.seconds, mode, true);
  // Without text to deliver, the recordings after this one need not wait for it.
  if (outcome.kind != SessionOutcome::Kind::text || outcome.text.empty()) d.turn.leave();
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
