/*
 * Builds the 44-byte header that precedes a kept recording's samples by writing its fields in file
 * order through a cursor that advances over a fixed array. Four-letter tags are copied as raw
 * bytes and every number is written low byte first.
 */
#include "core/engine/wav_header.h"

#include <cstring>

#include "core/audio/audio_chunk.h"

namespace orvale {

namespace {

class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<std::uint8_t, kWavHeaderBytes>& out) : out_(out) {}
  // Copies exactly four characters, so the string literal's terminating null never reaches the
  // header.
  void text(const char (&four)[5]) {
    std::memcpy(out_.data() + at_, four, 4);
    at_ += 4;
  }
  void u16(std::uint16_t value) { put(value, 2); }
  void u32(std::uint32_t value) { put(value, 4); }

 private:
  // Writes the lowest byte first, which makes every header number little-endian whatever the
  // host's byte order.
  void put(std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out_[at_++] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::array<std::uint8_t, kWavHeaderBytes>& out_;
  std::size_t at_ = 0;
};

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint32_t data_length) {
  constexpr std::uint16_t kChannels = 1;
  constexpr std::uint16_t kBitsPerSample = 16;
  constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  HeaderWriter out(header);
  out.text("RIFF");
  // The RIFF size counts everything after its own eight bytes: the 36 remaining header bytes plus
  // the samples.
  out.u32(data_length + 36);
  out.text("WAVE");
  out.text("fmt ");
  out.u32(16);  // format chunk length
  out.u16(1);   // PCM
  out.u16(kChannels);
  out.u32(kAudioRate);
  // Byte rate is samples per second times bytes per frame; at 16 kHz mono 16-bit that is 16000 × 2
  // = 32000.
  out.u32(kAudioRate * kBlockAlign);
  out.u16(kBlockAlign);
  out.u16(kBitsPerSample);
  out.text("data");
  out.u32(data_length);
  return header;
}

}  // namespace orvale
