#pragma once
// The unit in which audio travels from the microphone to the speech service: signed 16-bit mono
// samples at 16,000 Hz. Closing the channel ends a stream.

#include <cstdint>
#include <vector>

#include "core/util/channel.h"

namespace orvale {

using AudioChunk = std::vector<std::int16_t>;
using AudioChannel = Channel<AudioChunk>;

inline constexpr std::uint32_t kSampleRate = 16'000;

}  // namespace orvale
