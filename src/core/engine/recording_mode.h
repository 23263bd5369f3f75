#pragma once
// What a recording is for; stored as one byte.

#include <cstdint>

namespace orvale {

enum class RecordingMode : std::uint8_t { dictation = 0, transform = 1, meeting = 2 };

}  // namespace orvale
