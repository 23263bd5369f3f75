#include "core/stt/stt_stream.h"

#include "core/stt/stt_config_frame.h"
#include "core/stt/stt_transcript.h"
#include "core/stt/stt_websocket.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Closes the audio channel on every way out unless released: a stream that cannot take audio
// must not let chunks pile up for nobody.
class RefuseAudioOnExit {
 public:
  explicit RefuseAudioOnExit(AudioChannel& audio) : audio_(&audio) {}
  ~RefuseAudioOnExit() {
    if (audio_) audio_->close();
  }
  RefuseAudioOnExit(const RefuseAudioOnExit&) = delete;
  RefuseAudioOnExit& operator=(const RefuseAudioOnExit&) = delete;
  void release() { audio_ = nullptr; }

 private:
  AudioChannel* audio_;
};

std::string close_error(const SttFrame& frame) {
  std::string text = "The speech service closed the connection (";
  text += frame.close_code == 0 ? std::string("no code") : std::to_string(frame.close_code);
  if (!frame.payload.empty()) text += ": " + frame.payload;
  return text + ").";
}

}  // namespace

std::vector<std::uint8_t> pcm_bytes(const AudioChunk& chunk) {
  std::vector<std::uint8_t> bytes(chunk.size() * 2);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const auto sample = static_cast<std::uint16_t>(chunk[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(sample & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  return bytes;
}

void send_stt_audio(SttSocket& socket, AudioChannel& audio, std::chrono::milliseconds keep_alive,
                    std::chrono::milliseconds finish) {
  for (;;) {
    AudioChunk chunk;
    auto got = audio.recv_for(keep_alive, chunk);
    if (got == AudioChannel::Wait::closed) {
      (void)socket.send_text("");
      break;
    }
    Status sent = got == AudioChannel::Wait::item ? socket.send_binary(pcm_bytes(chunk))
                                                   : socket.send_text(kSttKeepAliveFrame);
    if (!sent) {
      audio.close();
      break;
    }
  }
  socket.limit_remaining(finish);
}

Result<std::string> run_stt_stream(const SttContext& context, SttStreamRequest request,
                                   std::shared_ptr<AudioChannel> audio) {
  RefuseAudioOnExit refuse(*audio);

  const std::string authorization = "Bearer " + request.api_key;
  if (!is_header_value(authorization)) return fail("The speech service key cannot be sent.");

  auto opened = open_stt_socket(context.endpoint, authorization, context.timings, context.runtime);
  if (!opened) return opened.error();
  std::shared_ptr<SttSocket> socket = std::move(opened).value();

  const std::string config =
      stt_config_frame({request.model, std::move(request.languages), std::move(request.terms), request.diarize});
  if (auto sent = socket->send_text(config); !sent) return sent.error();

  refuse.release();
  auto sender = context.runtime.spawn([socket, audio, timings = context.timings]() mutable {
    send_stt_audio(*socket, *audio, timings.keep_alive, timings.finish);
    socket.reset();  // done with the connection: whoever holds it last releases it
  });

  // On a failure the sender is left to end by itself, when its channel closes or a send fails.
  SttTranscript transcript;
  for (bool done = false; !done;) {
    auto frame = socket->read();
    if (!frame) return frame.error();
    switch (frame->kind) {
      case SttFrame::Kind::close:
        // Any other close (1011 after no final token, say) may have cut the text short: the
        // recording must be kept, not taken as done.
        if (frame->close_code != kSttNormalClosure) return fail(close_error(*frame));
        done = true;
        break;
      case SttFrame::Kind::binary:
        break;
      case SttFrame::Kind::text: {
        SttMessage message = handle_stt_message(transcript, frame->payload, request.diarize);
        if (message.kind == SttMessage::Kind::failed) return fail(message.error);
        if (request.live)
          context.events.emit("transcript", Json(request.prefix + transcript.final_text + message.non_final));
        done = message.kind == SttMessage::Kind::finished;
        break;
      }
    }
  }
  sender.wait();
  // Closing the connection takes a while (TLS, the I/O task, the resolver's thread): let it
  // happen off the path of the text.
  (void)context.runtime.spawn_blocking([socket = std::move(socket)]() mutable { socket.reset(); });
  return trim_white_space(transcript.final_text);
}

}  // namespace orvale
