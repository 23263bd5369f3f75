#include "core/stt/stt_transcript.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "core/util/json.h"

namespace orvale {

namespace {

std::string token_text(const Json& token) {
  auto it = token.find("text");
  if (it == token.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Service markers such as "<end>" carry no speech.
bool is_control_token(const std::string& text) {
  return !text.empty() && text.front() == '<' && text.back() == '>';
}

// A string names itself; an integer that fits 64 signed bits gives its decimal text, so the
// string "2" and the number 2 are one speaker. Anything else gives no label.
std::optional<std::string> speaker_label(const Json& token) {
  auto it = token.find("speaker");
  if (it == token.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::to_string(value);
  }
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

SttMessage handle_stt_message(SttTranscript& transcript, std::string_view frame, bool diarize) {
  const Json message = Json::parse(frame, nullptr, /*allow_exceptions=*/false);
  SttMessage out;
  if (!message.is_object()) return out;

  if (auto error = message.find("error_message"); error != message.end() && error->is_string()) {
    out.kind = SttMessage::Kind::failed;
    out.error = "Speech service: " + error->get<std::string>();
    return out;
  }

  if (auto tokens = message.find("tokens"); tokens != message.end() && tokens->is_array()) {
    for (const auto& token : *tokens) {
      if (!token.is_object()) {
        continue;  // no text, not final: adds nothing
      }
      std::string text = token_text(token);
      if (is_control_token(text)) continue;
      auto is_final = token.find("is_final");
      if (is_final == token.end() || *is_final != true) {
        out.non_final += text;
        continue;
      }
      if (diarize) {
        if (auto label = speaker_label(token); label && *label != transcript.last_speaker) {
          transcript.last_speaker = *label;
          transcript.final_text += "\n\nSpeaker " + *label + ": ";
        }
      }
      transcript.final_text += text;
    }
  }

  if (auto finished = message.find("finished"); finished != message.end() && *finished == true)
    out.kind = SttMessage::Kind::finished;
  return out;
}

}  // namespace orvale
