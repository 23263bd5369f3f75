#pragma once
// One speech session's stream: the audio of a recording goes to the speech service and its
// final text comes back.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/event_sink.h"
#include "core/audio/audio_chunk.h"
#include "core/stt/stt_endpoint.h"
#include "core/stt/stt_socket.h"
#include "core/util/result.h"
#include "core/util/runtime.h"

namespace orvale {

// What every stream shares: where the service is, how long to wait, where tasks run, where
// `transcript` events go.
struct SttContext {
  SttEndpoint endpoint;
  SttTimings timings;
  Runtime& runtime;
  EventSink& events;
};

struct SttStreamRequest {
  std::string api_key;
  std::string model;
  std::vector<std::string> languages;
  std::vector<std::string> terms;
  std::string prefix;    // text of the recording's earlier sessions, shown before this one's
  bool diarize = false;  // speaker labels (meetings)
  bool live = false;     // send `transcript` events while the recording is being made
};

inline constexpr const char* kSttKeepAliveFrame = R"({"type":"keepalive"})";

// Streams every chunk of `audio` to the speech service until the channel is closed and returns
// the final text, trimmed of white space. Sends the configuration frame first, then audio from a
// sender task of its own; emits `transcript` (prefix + final + non-final text) for every message
// while `request.live` is set. Succeeds on `finished` or the service's close frame of a normal
// closure (1000). Fails on a key that cannot be sent as a header, a failed connection or
// configuration frame, a service `error_message` ("Speech service: ..."), a close frame with any
// other code (or none) before `finished`, a connection that ends without a close frame, a dead
// connection, or no end within `timings.finish` after the audio ended. When it fails before the
// sender runs, or the sender fails, it closes `audio` so that further chunks are refused.
Result<std::string> run_stt_stream(const SttContext& context, SttStreamRequest request,
                                   std::shared_ptr<AudioChannel> audio);

// The sender: one binary frame per chunk (16-bit little-endian samples), the keep-alive frame
// after `keep_alive` without a chunk, and an empty text frame once `audio` is closed and drained.
// Ends at the first failed send (closing `audio`) or after the end frame; either way it then
// bounds the rest of the connection to `finish`.
void send_stt_audio(SttSocket& socket, AudioChannel& audio, std::chrono::milliseconds keep_alive,
                    std::chrono::milliseconds finish);

// A chunk's samples as 16-bit signed little-endian bytes, in order.
std::vector<std::uint8_t> pcm_bytes(const AudioChunk& chunk);

}  // namespace orvale
