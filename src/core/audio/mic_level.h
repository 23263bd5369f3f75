#pragma once
// The level meter of the microphone test.

#include <memory>
#include <span>

#include "core/audio/audio_chunk.h"
#include "core/platform/event_sink.h"
#include "core/util/clock.h"

namespace orvale {

// Chunks closer together than this send no level.
inline constexpr std::chrono::milliseconds kMicLevelInterval{70};

// The loudness of a chunk in 0 ... 1: six times its RMS over full scale, capped at 1.
// 0 for an empty chunk.
double mic_level(std::span<const std::int16_t> samples);

// Sends `mic-level` with the level of a chunk whenever more than 70 ms have passed since the
// last one sent (or since the start); returns when `audio` is closed and drained.
void meter_mic_level(EventSink& events, Clock& clock, AudioChannel& audio);

}  // namespace orvale
