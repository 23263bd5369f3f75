#include "core/stt/stt_config_frame.h"

#include "core/audio/audio_chunk.h"
#include "core/util/json.h"

namespace orvale {

std::string stt_config_frame(const SttConfig& config) {
  // Json keeps its keys sorted, which is the order the service expects.
  Json frame = Json::object();
  frame["audio_format"] = "pcm_s16le";
  if (!config.terms.empty()) frame["context"] = Json{{"terms", config.terms}};
  frame["enable_endpoint_detection"] = false;
  frame["enable_speaker_diarization"] = config.diarize;
  frame["language_hints"] = Json::array();
  for (const auto& language : config.languages) frame["language_hints"].push_back(language);
  frame["model"] = config.model;
  frame["num_channels"] = 1;
  frame["sample_rate"] = kAudioRate;
  return dump_compact(frame);
}

}  // namespace orvale
