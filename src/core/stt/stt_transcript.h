#pragma once
// What the speech service's text messages add up to: the final text with speaker labels, and the
// non-final text of the latest message.

#include <string>
#include <string_view>

namespace orvale {

// The working state of one stream. `final_text` only grows while the stream runs.
struct SttTranscript {
  std::string final_text;
  std::string last_speaker;
};

struct SttMessage {
  enum class Kind {
    update,    // tokens (maybe none) were taken in; read on
    finished,  // the message set `finished` to true: the stream is complete
    failed,    // the service reported an error; `error` holds the stream's error text
  };
  Kind kind = Kind::update;
  std::string non_final;  // non-final text of this message (empty when failed)
  std::string error;
};

// Takes one text frame into `transcript`. Text that is not JSON counts as a message without
// tokens. Tokens wrapped in angle brackets are control tokens and are skipped; speaker labels
// are read only when `diarize` is set.
SttMessage handle_stt_message(SttTranscript& transcript, std::string_view frame, bool diarize);

}  // namespace orvale
