#pragma once
// English speech recognition for the recognising speech-service stand-in: Debian's pocketsphinx
// with its en-us model, fed 16 kHz mono samples as they arrive.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orvale::testing {

class SpeechRecognizer {
 public:
  // Loads the model; nullptr when it cannot be loaded.
  static std::unique_ptr<SpeechRecognizer> create();
  ~SpeechRecognizer();
  SpeechRecognizer(const SpeechRecognizer&) = delete;
  SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

  void feed(std::span<const std::int16_t> samples);
  // The best guess so far (lower-case words), "" when there is none yet.
  std::string partial() const;
  // Ends the utterance and returns the final words.
  std::string finish();

 private:
  struct Impl;
  explicit SpeechRecognizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::testing
