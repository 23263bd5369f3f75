#include "core/engine/session_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "core/api/api_calls.h"
#include "core/audio/mic_level.h"
#include "core/api/device_token.h"
#include "core/api/session.h"
#include "core/api/status_events.h"
#include "core/engine/dictionary_terms.h"
#include "core/settings/settings_store.h"
#include "core/store/entries.h"
#include "core/stt/stt_stream.h"

namespace orvale {

namespace {

constexpr std::uint64_t kLimitMarginSeconds = 5;
constexpr std::uint64_t kLimitFloorSeconds = 5;
constexpr const char* kMeetingSeparator = "\n\n";
// Stored audio that rolls over joins its sessions' texts as one running text.
constexpr const char* kStoredAudioSeparator = " ";

SessionOutcome outcome(SessionOutcome::Kind kind, std::string text = {}) { return {kind, std::move(text)}; }

// The stream's text, or nothing when it failed in any way (an exception included).
std::optional<std::string> stream_text(Task<Result<std::string>>& stream) {
  try {
    auto result = stream.get();
    if (result) return std::move(result).value();
  } catch (...) {
  }
  return std::nullopt;
}

// What one session's audio loop took.
struct Streamed {
  std::uint64_t samples = 0;
  bool capture_ended = false;  // else the loop stopped at the limit
};

// The audio loop of one session: write, count, meter, forward; ends with the capture or at
// `limit`, where an interactive dictation or transform is stopped.
Streamed pump_audio(const SessionContext& context, PendingWriter* writer, AudioChannel& audio, AudioChannel& stream_audio,
                    std::uint64_t limit, RecordingMode mode, bool interactive) {
  Streamed streamed;
  auto last_level = context.clock.monotonic();
  for (;;) {
    auto chunk = audio.recv();
    if (!chunk) {
      streamed.capture_ended = true;
      return streamed;
    }
    if (writer) write_recording_samples(*writer, *chunk);
    streamed.samples += chunk->size();
    if (interactive && !chunk->empty()) {
      auto now = context.clock.monotonic();
      if (now - last_level > kLevelInterval) {
        context.events.emit("level", Json(mic_level(*chunk)));
        last_level = now;
      }
    }
    (void)stream_audio.send(std::move(*chunk));  // refused once the stream has gone
    if (streamed.samples >= limit) {
      if (interactive && mode != RecordingMode::meeting && context.stop_recording) context.stop_recording(mode);
      return streamed;
    }
  }
}

}  // namespace

std::uint64_t session_sample_limit(std::uint64_t max_seconds) {
  const std::uint64_t allowed = max_seconds > kLimitMarginSeconds ? max_seconds - kLimitMarginSeconds : 0;
  const std::uint64_t seconds = std::max(allowed, kLimitFloorSeconds);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / kAudioRate) return std::numeric_limits<std::uint64_t>::max();
  return seconds * kAudioRate;
}

SessionOutcome run_session(const SessionContext& context, const std::string& token, PendingWriter* writer,
                           AudioChannel& audio, const std::atomic<bool>& cancelled, double& seconds,
                           RecordingMode mode, bool interactive) {
  const Settings snapshot = clone_settings(context.state);
  auto entries = list_entries(context.state, "dictionary");
  const std::vector<std::string> terms = dictionary_terms(entries ? *entries : std::vector<Entry>{});
  const bool meeting = mode == RecordingMode::meeting;
  const SttContext stt{context.stt_endpoint, context.stt_timings, context.runtime, context.events};
  std::string total;

  for (;;) {
    auto reply = api_call(context.api, HttpMethod::post, "app/session",
                          Json{{"kind", meeting ? "meeting" : "dictation"}}, token);
    if (!reply) {
      const ApiError& error = reply.error();
      if (is_unreachable(error)) return outcome(SessionOutcome::Kind::offline);
      if (is_signed_out(error)) {
        clear_device_token(context.keychain);
        emit_status(context.events, "signed_out", error.message);
      }
      return outcome(SessionOutcome::Kind::failed, error.message);
    }
    // An unreadable session is "Unexpected server response." with status 0: no usable server.
    const std::optional<Session> session = read_session(reply.value());
    if (!session) return outcome(SessionOutcome::Kind::offline);

    if (cancelled) {
      (void)api_call(context.api, HttpMethod::post, "app/session/end", session_end_body(session->sessionId, 0), token);
      return outcome(SessionOutcome::Kind::cancelled);
    }

    auto stream_audio = std::make_shared<AudioChannel>();
    SttStreamRequest request;
    request.api_key = session->apiKey;
    request.model = session->model;
    request.languages = snapshot.languages;
    request.terms = terms;
    request.prefix = total;
    request.diarize = meeting;
    request.live = interactive;
    auto stream = context.runtime.spawn(
        [stt, request = std::move(request), stream_audio] { return run_stt_stream(stt, request, stream_audio); });

    const Streamed streamed = pump_audio(context, writer, audio, *stream_audio,
                                         session_sample_limit(session->maxSeconds), mode, interactive);
    stream_audio->close();  // the stream sends its end of audio
    if (interactive && (!meeting || streamed.capture_ended) && !cancelled)
      emit_status(context.events, "transcribing", "");

    std::optional<std::string> text = stream_text(stream);
    const double session_seconds = static_cast<double>(streamed.samples) / kAudioRate;
    seconds += session_seconds;
    (void)api_call(context.api, HttpMethod::post, "app/session/end",
                   session_end_body(session->sessionId, session_seconds), token);

    if (!text) return outcome(SessionOutcome::Kind::offline);
    if (cancelled) return outcome(SessionOutcome::Kind::cancelled);
    if (!text->empty()) {
      if (!total.empty()) total += meeting ? kMeetingSeparator : kStoredAudioSeparator;
      total += *text;
    }
    // At the limit, a meeting goes on in a new session, and so does stored audio, so that the
    // rest of a long queued recording is not lost. A live dictation was stopped instead.
    if (!streamed.capture_ended && (meeting || !interactive)) continue;

    while (audio.try_recv()) {
    }
    return outcome(SessionOutcome::Kind::text, std::move(total));
  }
}

}  // namespace orvale
