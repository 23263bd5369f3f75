#pragma once
// A local stand-in of the speech service: a WebSocket server over TLS on 127.0.0.1 with an
// ephemeral port. It checks the bearer key of the upgrade, records every message it receives
// together with the WebSocket frames it came in, answers pings, and answers either from a script
// or, in the recognising mode, with what pocketsphinx hears in the audio.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stt/stt_endpoint.h"

namespace orvale::testing {

// One message from the client (or its close frame).
struct SttReceivedFrame {
  enum class Kind { text, binary, close };
  Kind kind = Kind::text;
  std::string payload;  // the whole message; the reason of a close frame
  std::chrono::steady_clock::time_point at;
  std::size_t wire_frames = 1;  // the WebSocket frames it came in: more than one when fragmented
};

// One connection attempt as the stand-in saw it.
struct SttStandinConnection {
  std::string authorization;  // the upgrade's Authorization header
  std::string target;         // the upgrade's path
  bool upgraded = false;      // false when the key was refused
  std::vector<SttReceivedFrame> frames;
  bool ended = false;  // the connection is over (either side ended it)

  // Frames of one kind with one payload; binary frames joined give the audio bytes.
  std::size_t count(SttReceivedFrame::Kind kind, const std::string& payload) const;
  std::string audio_bytes() const;
  bool got_end_of_audio() const;
};

// One step of a scripted connection: when its moment has come (and every step before it ran),
// the stand-in does its action.
struct SttStep {
  enum class When { upgraded, config, end_of_audio };
  enum class Action {
    send,    // a text frame with `text`
    close,   // a close frame with `close_code`; then it reads on until the client answers or goes
    drop,    // closes the TCP connection without a close frame
    freeze,  // stops reading for good: no pongs, no answers, the socket stays open
  };
  When when = When::end_of_audio;
  Action action = Action::send;
  std::string text;
  std::uint16_t close_code = 1000;  // normal closure; 0 sends a close frame without a code
};
using SttScript = std::vector<SttStep>;

// Script building blocks.
SttStep send_when(SttStep::When when, std::string text);
SttStep send_at_end(std::string text);
SttStep close_at_end(std::uint16_t code = 1000);
SttStep drop_at(SttStep::When when);
SttStep freeze_at(SttStep::When when);
// A message with tokens: each pair is (text, is_final).
std::string tokens_message(const std::vector<std::pair<std::string, bool>>& tokens);
// {"finished":true}
std::string finished_message();
// A script that answers the end of audio with `text` as one final token and then `finished`.
SttScript final_text_script(const std::string& text);

class SttStandin {
 public:
  enum class Mode { scripted, recognising };

  // Accepts only the upgrade with "Authorization: Bearer <key>".
  explicit SttStandin(std::string key = "stt-key", Mode mode = Mode::scripted);
  ~SttStandin();
  SttStandin(const SttStandin&) = delete;
  SttStandin& operator=(const SttStandin&) = delete;

  // "wss://127.0.0.1:<port>", as the speech-service host setting takes it.
  std::string url() const;
  // The PEM file of the stand-in's self-signed certificate.
  std::string ca_file() const;
  // The endpoint a client needs, with the certificate as its extra trusted one.
  SttEndpoint endpoint() const;

  // Scripts are taken by connections in order; once they are used up every further connection
  // runs the default script (initially empty: record, answer nothing).
  void push_script(SttScript script);
  void set_default_script(SttScript script);

  // In the recognising mode: how long the final answer waits after the end of audio (a slow
  // service). None at first.
  void set_final_delay(std::chrono::milliseconds delay);

  // The final answer of connection `index` (counted from 0 in the order they came; in the
  // scripted mode the steps due at the end of audio) waits until release_final(index): a service
  // slow to finish one recording while the next one is already answered.
  void hold_final(std::size_t index);
  void release_final(std::size_t index);

  std::vector<SttStandinConnection> connections() const;
  // Waits until `ready` holds for the connections seen so far; false after `timeout`.
  bool wait_for(const std::function<bool(const std::vector<SttStandinConnection>&)>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until connection `index` has ended.
  bool wait_ended(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::testing
