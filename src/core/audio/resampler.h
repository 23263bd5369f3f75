#pragma once
// Downmix to mono and linear resampling to 16 kHz, carried from one device buffer to the next.

#include <cstdint>
#include <span>

#include "core/audio/audio_chunk.h"

namespace orvale {

struct ResampleState {
  double ratio = 1.0;      // input samples per output sample
  double position = 0.0;   // read position in input samples; below `ratio` between buffers
  unsigned channels = 1;   // samples per input frame
  float previous = 0.0f;   // last mono sample of the previous buffer
};

// State for a device of `rate` Hz and `channels` channels (0 counts as 1). `rate` must not be 0.
ResampleState resample_state_for(std::uint32_t rate, unsigned channels);

// Averages each frame of `interleaved` (a short last frame by its own count), resamples the
// mono signal linearly, one input sample behind, and appends 16-bit samples to `out`.
void downmix_resample(std::span<const float> interleaved, ResampleState& state, AudioChunk& out);

}  // namespace orvale
