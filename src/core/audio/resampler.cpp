/*
 * Downmixes interleaved float frames to mono and resamples them linearly to 16 kHz, carrying the
 * read position and the last sample from one buffer to the next.
 */
#include "core/audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvale {

ResampleState resample_state_for(std::uint32_t rate, unsigned channels) {
  ResampleState state;
  state.ratio = static_cast<double>(rate) / static_cast<double>(kAudioRate);
  // Zero channels would make the frame loop's step 0 and never end, so it counts as one.
  state.channels = std::max(channels, 1u);
  return state;
}

namespace {

std::int16_t to_sample(float v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

void downmix_resample(std::span<const float> interleaved, ResampleState& state, AudioChunk& out) {
  std::vector<float> mono;
  mono.reserve(interleaved.size() / state.channels + 1);
  for (std::size_t start = 0; start < interleaved.size(); start += state.channels) {
    const std::size_t count = std::min<std::size_t>(state.channels, interleaved.size() - start);
    float sum = -0.0f;
    for (std::size_t c = 0; c < count; ++c) sum += interleaved[start + c];
    mono.push_back(sum / static_cast<float>(count));
  }

  const auto n = static_cast<double>(mono.size());
  double d = state.position;
  while (d < n) {
    // `d` lies in [0, n), and the output is taken between mono[i-1] and mono[i], one input sample
    // behind; at i = 0 the previous buffer's last sample stands in for mono[-1].
    const auto i = static_cast<std::size_t>(std::max(std::floor(d), 0.0));
    const float a = i == 0 ? state.previous : mono[i - 1];
    const float b = mono[i];
    const float v = (b - a) * static_cast<float>(d - static_cast<double>(i)) + a;
    out.push_back(to_sample(v));
    // Example: 48 kHz gives a ratio of 3; with 480 mono samples and position 0, d runs 0, 3 … 477,
    // which is 160 outputs, and stops at 480.
    d += state.ratio;
  }
  // The overshoot, 0 in that example, becomes the next buffer's start position.
  state.position = d - n;
  if (!mono.empty()) state.previous = mono.back();
}

}  // namespace orvale
