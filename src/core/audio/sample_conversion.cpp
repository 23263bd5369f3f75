/*
 * Turns raw device buffers into floats according to their sample format, then into 16 kHz mono
 * chunks through the resampler. InputConverter keeps one stream's format and resampling state
 * across buffers, so the buffers of a stream must be converted one at a time, in the order they
 * arrive. Formats that cannot be recorded produce no samples and therefore empty chunks.
 */
#include "core/audio/sample_conversion.h"

#include <cstdint>
#include <cstring>

namespace orvale {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: return "I8";
    case SampleFormat::i16: return "I16";
    case SampleFormat::i32: return "I32";
    case SampleFormat::i64: return "I64";
    case SampleFormat::u8: return "U8";
    case SampleFormat::u16: return "U16";
    case SampleFormat::u32: return "U32";
    case SampleFormat::u64: return "U64";
    case SampleFormat::f32: return "F32";
    case SampleFormat::f64: return "F64";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

bool is_recordable(SampleFormat format) {
  return format == SampleFormat::i16 || format == SampleFormat::i32 || format == SampleFormat::u16 ||
         format == SampleFormat::f32;
}

namespace {

// Server buffers carry no alignment promise, so every sample is copied out.
template <class T, class Convert>
void append_each(std::span<const std::byte> bytes, std::vector<float>& out, Convert convert) {
  // Integer division drops a trailing partial sample: 7 bytes of i16 give 3 samples.
  const std::size_t count = bytes.size() / sizeof(T);
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    T sample;
    // Copying with memcpy reads each sample without assuming the buffer is aligned for T.
    std::memcpy(&sample, bytes.data() + i * sizeof(T), sizeof(T));
    out.push_back(convert(sample));
  }
}

}  // namespace

void append_as_float(SampleFormat format, std::span<const std::byte> bytes, std::vector<float>& out) {
  switch (format) {
    case SampleFormat::i16:
      // -32768 maps to exactly -1.0, and 32767 maps to just under 1.0.
      append_each<std::int16_t>(bytes, out, [](std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
      break;
    case SampleFormat::i32:
      append_each<std::int32_t>(bytes, out,
                                [](std::int32_t s) { return static_cast<float>(s) * (1.0f / 2147483648.0f); });
      break;
    case SampleFormat::u16:
      append_each<std::uint16_t>(bytes, out, [](std::uint16_t s) {
        // u16 is offset binary: 32768 is silence, 0 maps to -1.0 and 65535 to just under 1.0.
        return static_cast<float>(static_cast<int>(s) - 32768) * (1.0f / 32768.0f);
      });
      break;
    case SampleFormat::f32:
      // Floats pass through unchanged; values outside -1 to 1 are clamped later, when they are
      // turned into 16-bit samples.
      append_each<float>(bytes, out, [](float s) { return s; });
      break;
    // Formats that cannot be recorded append nothing.
    default:
      break;
  }
}

// The resampling ratio divides by the rate, so the caller must already have rejected a rate of 0.
InputConverter::InputConverter(const StreamConfig& config)
    : format_(config.format), state_(resample_state_for(config.sample_rate, config.channels)) {}

AudioChunk InputConverter::convert(std::span<const std::byte> bytes) {
  std::vector<float> floats;
  append_as_float(format_, bytes, floats);
  AudioChunk chunk;
  // Only a capacity hint; the resampler's push_back grows the chunk as needed.
  chunk.reserve(floats.size() / 2);
  downmix_resample(floats, state_, chunk);
  return chunk;
}

}  // namespace orvale
