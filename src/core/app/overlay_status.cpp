/*
 * Tracks, from `status` events alone, whether the overlay shows a state. OverlayStatus keeps live_
 * for a running recording and shown_ for the answer. OverlayStatusTap forwards every event, feeds
 * `status` payloads to OverlayStatus and calls on_change only when shown flips.
 */
#include "core/app/overlay_status.h"

#include <string>

#include "core/api/status_events.h"

namespace orvale {

namespace {

// A missing key, a non-string value or a non-object payload gives empty text, which matches no
// state.
std::string text_of(const Json& payload, const char* key) {
  if (!payload.is_object()) return {};
  const auto found = payload.find(key);
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The statuses that end a recording; the rest is background work reporting.
bool ends_recording(const std::string& state, const std::string& message) {
  if (state == "transcribing" || state == "idle") return true;
  if (state == "offline") return message == "saved";
  if (state == "done") return message == "meeting";
  // Translation and sign-in errors are background news, not the end of a recording.
  if (state == "error") return message != "translate_failed" && message != kSignInFailed;
  return false;
}

}  // namespace

bool OverlayStatus::take(const Json& status) {
  const std::string state = text_of(status, "state");
  const std::string message = text_of(status, "message");
  const bool meeting_offline = state == "offline" && message == "meeting";
  const bool starts = state == "listening" || meeting_offline;
  // During a recording, {state "error", message "translate_failed"} leaves shown_ as it was.
  if (live_ && !starts && !ends_recording(state, message)) return shown_;
  live_ = starts;
  // Transcribing shows a state without being live, so the next status of any kind decides again.
  shown_ = starts || state == "transcribing";
  return shown_;
}

void OverlayStatusTap::emit(std::string_view name, const Json& payload) {
  std::lock_guard lock(mutex_);
  next_.emit(name, payload);
  if (name != "status") return;
  const bool before = status_.shown();
  if (status_.take(payload) != before) on_change_(status_.shown());
}

}  // namespace orvale
