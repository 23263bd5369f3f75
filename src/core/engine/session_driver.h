#pragma once
// Carries one recording through the maker's server and the speech service: asks for a speech
// session, streams the audio to the speech service while writing it to the queue file and
// metering it, stops at the session's limit, closes the session and reports the outcome. A
// meeting, and any run over stored audio, continues in a new session at the limit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/api/api_request.h"
#include "core/app/app_state.h"
#include "core/engine/pending_writer.h"
#include "core/engine/recording_mode.h"
#include "core/platform/event_sink.h"
#include "core/platform/keychain.h"
#include "core/audio/audio_chunk.h"
#include "core/stt/stt_endpoint.h"
#include "core/util/clock.h"
#include "core/util/runtime.h"

namespace orvale {

struct SessionOutcome {
  enum class Kind : std::uint8_t {
    text,       // `text` holds the transcript of all sessions (may be empty)
    offline,    // the server or the speech service could not be used: queue the audio
    cancelled,  // the recording's cancel flag was found set
    failed,     // the server refused the session; `text` holds its message
  };
  Kind kind = Kind::offline;
  std::string text;

  bool operator==(const SessionOutcome&) const = default;
};

// What every run works with. The composition root builds one; tests build theirs from fakes
// and stand-ins.
struct SessionContext {
  AppState& state;
  ApiEndpoint api;
  Keychain& keychain;  // the device token is deleted when the server says it is no longer valid
  EventSink& events;   // `level`, `transcript` and `status`
  Runtime& runtime;    // runs the speech-to-text streams
  Clock& clock;        // paces the `level` events
  SttEndpoint stt_endpoint;
  SttTimings stt_timings;
  // Stops the recording of `mode` as a release of its shortcut would (not cancelled). Called
  // when an interactive dictation or transform reaches its session's limit.
  std::function<void(RecordingMode)> stop_recording;
};

inline constexpr std::chrono::milliseconds kLevelInterval{70};

// Samples a session may stream: max(maxSeconds - 5, 5) seconds (the subtraction stops at 0) at
// 16 kHz, saturating at the largest 64-bit value.
std::uint64_t session_sample_limit(std::uint64_t max_seconds);

// Runs the recording's sessions until its audio ends or it stops at the limit, reading `audio`
// (lent: the caller keeps it) and writing every chunk it takes to `writer` when there is one.
// `seconds` grows by the audio seconds of every session that streamed. `interactive` is set only
// for the recording being made now: it alone sends `level` and `transcript` events and the
// `transcribing` status, and stops the recording at the limit. Reads `cancelled` after a
// session is granted, before `transcribing` and after the text came.
//
// Outcomes: Text with the transcript; Failed with the server's message when it refuses the
// session (status 1 to 499; a "signed_out" refusal also deletes the device token and sends
// `status` signed_out); Offline for no connection, a status of 500 or more, an unreadable
// session or any failure of a speech-to-text stream (the text of earlier sessions is dropped);
// Cancelled.
SessionOutcome run_session(const SessionContext& context, const std::string& token, PendingWriter* writer,
                           AudioChannel& audio, const std::atomic<bool>& cancelled, double& seconds,
                           RecordingMode mode, bool interactive);

}  // namespace orvale
