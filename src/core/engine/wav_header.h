#pragma once
// The header in front of a kept recording (recordings/<row id>.wav): RIFF, PCM, mono, 16 kHz,
// 16-bit, every number little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvale {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The 44 bytes that precede `data_length` bytes of samples.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint32_t data_length);

}  // namespace orvale
