#pragma once
// Feedback tones: short sine beeps on the default output when a recording starts, stops or is
// cancelled.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/app/app_state.h"
#include "core/platform/audio_devices.h"
#include "core/util/clock.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr float kToneSeconds = 0.09f;
inline constexpr float kToneTailSeconds = 0.05f;
inline constexpr float kToneAmplitude = 0.12f;
// The stream stays open this much longer than the sound lasts.
inline constexpr float kToneStreamExtraSeconds = 0.1f;

// Frequencies in Hz, played one after the other: "start" 660 then 880, "stop" 880 then 660,
// anything else 440.
std::vector<float> tones_for(std::string_view kind);

struct ToneFrames {
  std::uint32_t tone = 0;  // frames of one tone
  std::uint32_t tail = 0;  // frames of silence after the last tone
};

// The frame counts at `rate` Hz; an error for a rate too low to hold a single frame of tone.
Result<ToneFrames> tone_frames_for(std::uint32_t rate);

// The output callback's state: the tones, then silence for as long as it is asked.
class ToneStream {
 public:
  ToneStream(std::vector<float> tones, unsigned channels, std::uint32_t rate, ToneFrames frames);
  // Writes the next frames (a shorter last group counts as a frame) with one value per frame.
  void fill(std::span<float> interleaved);
  // Tones and tail, in frames.
  std::uint64_t sound_frames() const;

 private:
  std::vector<float> tones_;
  unsigned channels_;
  float rate_;
  ToneFrames frames_;
  std::uint64_t counter_ = 0;
};

// Plays `tones` on the default output and returns once the stream is released again (the
// sound's length plus 0.1 s, slept on `clock`). The error says why nothing played.
Status play_tones(AudioDevices& devices, const std::vector<float>& tones, Clock& clock);

// When the `sounds` setting is on, plays the tones of `kind` on a thread of its own; returns at
// once. Failures are silent.
void play_sound(AppState& app, std::shared_ptr<AudioDevices> devices, std::string_view kind);

}  // namespace orvale
