// Feeds a run of arbitrary text frames to the reader of the speech service's messages, as one
// stream. It must never crash; the final text only grows, a failure adds nothing, speaker labels
// appear only when asked for, and every text it gives is UTF-8 that the events can carry.
//
// Input: the first byte's lowest bit asks for speaker labels; the rest is the frames, one per line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/stt/stt_transcript.h"
#include "core/util/json.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  if (size == 0) return 0;
  const bool diarize = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  SttTranscript transcript;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view frame = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    const std::string before = transcript.final_text;
    const SttMessage message = handle_stt_message(transcript, frame, diarize);
    if (transcript.final_text.compare(0, before.size(), before) != 0)
      fault("the final text lost what it had", transcript.final_text);
    if (message.kind == SttMessage::Kind::failed) {
      if (transcript.final_text != before) fault("a failed message added text", frame);
      if (!message.non_final.empty()) fault("a failed message has non-final text", frame);
      if (message.error.rfind("Speech service: ", 0) != 0) fault("an error without its prefix", message.error);
    } else if (!message.error.empty()) {
      fault("an error text on a message that did not fail", message.error);
    }
    if (!diarize && !transcript.last_speaker.empty()) fault("a speaker without labels", transcript.last_speaker);
    for (std::string_view text : {std::string_view(transcript.final_text), std::string_view(message.non_final),
                                  std::string_view(message.error)})
      if (!is_utf8(text)) fault("a text that is not UTF-8", text);
    // What the `transcript` event and the status carry.
    (void)dump_compact(Json{{"text", transcript.final_text + message.non_final}, {"error", message.error}});
  }
  return 0;
}
