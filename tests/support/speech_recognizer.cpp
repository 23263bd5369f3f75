/*
 * Wraps a pocketsphinx decoder loaded with the system's US English model for one utterance.
 * create() builds the configuration and decoder and starts the utterance, feed() passes raw 16-bit
 * samples, and partial() reads the current best guess. finish() ends the utterance only once and
 * returns the final guess; after it, feed() ignores samples.
 */
#include "support/speech_recognizer.h"

#include <pocketsphinx.h>

namespace orvale::testing {

namespace {
constexpr const char* kModel = "/usr/share/pocketsphinx/model/en-us";
}

struct SpeechRecognizer::Impl {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  bool finished = false;

  ~Impl() {
    // The decoder is freed before the configuration it was built from.
    if (decoder) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }
};

SpeechRecognizer::SpeechRecognizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SpeechRecognizer::~SpeechRecognizer() = default;

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::create() {
  const std::string model = kModel;
  const std::string hmm = model + "/en-us", lm = model + "/en-us.lm.bin", dict = model + "/cmudict-en-us.dict";
  auto impl = std::make_unique<Impl>();
  impl->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                             "-logfn", "/dev/null", nullptr);
  // Returns null when the model files can't be loaded or the utterance can't start; the partly
  // built Impl then frees whatever exists.
  if (!impl->config) return nullptr;
  impl->decoder = ps_init(impl->config);
  if (!impl->decoder || ps_start_utt(impl->decoder) < 0) return nullptr;
  return std::unique_ptr<SpeechRecognizer>(new SpeechRecognizer(std::move(impl)));
}

void SpeechRecognizer::feed(std::span<const std::int16_t> samples) {
  if (impl_->finished || samples.empty()) return;
  // Both FALSE flags keep searching as samples arrive rather than treating this block as a whole
  // utterance.
  ps_process_raw(impl_->decoder, samples.data(), samples.size(), FALSE, FALSE);
}

std::string SpeechRecognizer::partial() const {
  std::int32_t score = 0;
  const char* hypothesis = ps_get_hyp(impl_->decoder, &score);
  // Before any guess exists, an empty string is returned.
  return hypothesis ? hypothesis : "";
}

std::string SpeechRecognizer::finish() {
  if (!impl_->finished) {
    ps_end_utt(impl_->decoder);
    impl_->finished = true;
  }
  return partial();
}

}  // namespace orvale::testing
