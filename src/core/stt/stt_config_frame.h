#pragma once
// The first frame of every speech-service connection: the stream's settings as compact JSON with
// its keys in byte order.

#include <string>
#include <vector>

namespace orvale {

struct SttConfig {
  std::string model;
  std::vector<std::string> languages;  // sent as language_hints, [] when empty
  std::vector<std::string> terms;      // sent as context.terms, left out when empty
  bool diarize = false;                // speaker labels, for meetings
};

// The configuration frame's text, byte for byte.
std::string stt_config_frame(const SttConfig& config);

}  // namespace orvale
