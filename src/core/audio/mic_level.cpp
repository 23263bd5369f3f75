/*
 * Turns audio chunks into loudness values in 0 to 1 and sends them, throttled, as events for the
 * microphone test meter.
 */
#include "core/audio/mic_level.h"

#include <algorithm>
#include <cmath>

namespace orvale {

double mic_level(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (const auto s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  // Example: a steady sample of 5461 has an RMS of 5461, and 5461 / 32768 × 6 is about 1.0;
  // anything louder is capped at 1.
  return std::min(rms * (1.0 / 32768.0) * 6.0, 1.0);
}

void meter_mic_level(EventSink& events, Clock& clock, AudioChannel& audio) {
  auto last = clock.monotonic();
  while (auto chunk = audio.recv()) {
    const auto now = clock.monotonic();
    // Skipped chunks are still received, so the channel keeps draining; `last` moves only when a
    // level is actually sent.
    if (now - last <= kMicLevelInterval || chunk->empty()) continue;
    events.emit("mic-level", Json(mic_level(*chunk)));
    last = now;
  }
}

}  // namespace orvale
