#pragma once
// Audio as it travels through the program: signed 16-bit mono samples at 16,000 Hz.

#include <cstdint>
#include <vector>

#include "core/util/channel.h"

namespace orvale {

inline constexpr std::uint32_t kAudioRate = 16000;

// Chunks have no fixed length; a capture never forwards an empty one.
using AudioChunk = std::vector<std::int16_t>;

// From a capture to its one consumer. The capture closes it when it ends; a consumer that goes
// away closes it too, and the capture then ends at its next forward.
using AudioChannel = Channel<AudioChunk>;

}  // namespace orvale
