/*
 * Checks that stt_config_frame turns an SttConfig into exactly the expected JSON text, byte for
 * byte, for each row. The expected strings show the keys in alphabetical order and a fixed
 * pcm_s16le, one-channel, 16000 Hz format. A context object appears only when terms are given, and
 * quotes and newlines in any text are escaped.
 */
#include <gtest/gtest.h>

#include "core/stt/stt_config_frame.h"

namespace orvale {
namespace {

TEST(SttConfigFrame, IsByteExact) {
  // One case gives the config to serialize and the whole frame it must produce. The config fields
  // are, in order, model, language hints, terms and the diarization flag.
  struct Row {
    const char* name;
    SttConfig config;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"dictation without terms or languages",
       {"stt-rt-v3", {}, {}, false},
       R"({"audio_format":"pcm_s16le","enable_endpoint_detection":false,"enable_speaker_diarization":false,)"
       R"("language_hints":[],"model":"stt-rt-v3","num_channels":1,"sample_rate":16000})"},
      {"terms and languages in list order",
       {"m", {"de", "en"}, {"Orvale", "Kestrune"}, false},
       R"({"audio_format":"pcm_s16le","context":{"terms":["Orvale","Kestrune"]},"enable_endpoint_detection":false,)"
       R"("enable_speaker_diarization":false,"language_hints":["de","en"],"model":"m","num_channels":1,"sample_rate":16000})"},
      {"meeting asks for speakers",
       {"m", {"en"}, {}, true},
       R"({"audio_format":"pcm_s16le","enable_endpoint_detection":false,"enable_speaker_diarization":true,)"
       R"("language_hints":["en"],"model":"m","num_channels":1,"sample_rate":16000})"},
      {"texts are escaped, not spliced",
       {"m\"}", {}, {"say \"hi\"\n", "Zoë"}, false},
       R"({"audio_format":"pcm_s16le","context":{"terms":["say \"hi\"\n","Zoë"]},"enable_endpoint_detection":false,)"
       R"("enable_speaker_diarization":false,"language_hints":[],"model":"m\"}","num_channels":1,"sample_rate":16000})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stt_config_frame(row.config), row.expected);
  }
}

}  // namespace
}  // namespace orvale
