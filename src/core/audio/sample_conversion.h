#pragma once
// From a device buffer in its own sample format to 16 kHz mono chunks.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/audio/audio_chunk.h"
#include "core/audio/resampler.h"
#include "core/platform/audio_devices.h"

namespace orvale {

// "I16", "F64"... as the error texts name formats.
std::string_view sample_format_name(SampleFormat format);

// True for the four formats a microphone is recorded in: i16, i32, u16 and f32.
bool is_recordable(SampleFormat format);

// Appends the samples of `bytes` (native byte order; a trailing partial sample is ignored) to
// `out` as floats in -1 ... 1. Nothing for a format that is not recordable.
void append_as_float(SampleFormat format, std::span<const std::byte> bytes, std::vector<float>& out);

// The state of one input stream: every device buffer becomes one chunk (possibly empty).
class InputConverter {
 public:
  // `config` must have a recordable format and a rate above 0.
  explicit InputConverter(const StreamConfig& config);

  AudioChunk convert(std::span<const std::byte> bytes);

 private:
  SampleFormat format_;
  ResampleState state_;
};

}  // namespace orvale
