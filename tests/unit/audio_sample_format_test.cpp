#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/audio/sample_conversion.h"
#include "fakes/fake_audio_devices.h"

namespace orvale {
namespace {

using fakes::Bytes;
using fakes::sample_bytes;

struct FormatCase {
  const char* name;
  SampleFormat format;
  Bytes buffer;  // encodes 0.5, -1.0 and full scale positive (or nearly)
};

// Every recordable format reaches the same 16-bit samples through a 16 kHz mono stream, where
// the output is the input one sample late.
TEST(SampleConversion, EveryRecordableFormat) {
  const std::vector<FormatCase> cases = {
      {"I16", SampleFormat::i16, sample_bytes(std::vector<std::int16_t>{16384, -32768, 32767})},
      {"I32", SampleFormat::i32,
       sample_bytes(std::vector<std::int32_t>{1 << 30, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()})},
      {"U16", SampleFormat::u16, sample_bytes(std::vector<std::uint16_t>{49152, 0, 65535})},
      {"F32", SampleFormat::f32, sample_bytes(std::vector<float>{0.5f, -1.0f, 1.0f})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_recordable(c.format));
    InputConverter converter({16000, 1, c.format});
    EXPECT_EQ(converter.convert(c.buffer), (AudioChunk{0, 16383, -32767}));
    // The next buffer starts from the last sample of this one.
    EXPECT_EQ(converter.convert(Bytes{}), AudioChunk{});
    const auto next = converter.convert(c.buffer);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_GE(next[0], 32766);
  }
}

TEST(SampleConversion, TrailingPartialSampleIsIgnored) {
  auto bytes = sample_bytes(std::vector<std::int16_t>{16384, 16384});
  bytes.push_back(std::byte{0x7f});
  std::vector<float> floats;
  append_as_float(SampleFormat::i16, bytes, floats);
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 0.5f}));
}

TEST(SampleConversion, FormatNamesAndTheUnsupportedOnes) {
  struct NameCase {
    SampleFormat format;
    const char* name;
    bool recordable;
  };
  const std::vector<NameCase> cases = {
      {SampleFormat::i8, "I8", false},   {SampleFormat::i16, "I16", true}, {SampleFormat::i32, "I32", true},
      {SampleFormat::i64, "I64", false}, {SampleFormat::u8, "U8", false},  {SampleFormat::u16, "U16", true},
      {SampleFormat::u32, "U32", false}, {SampleFormat::u64, "U64", false}, {SampleFormat::f32, "F32", true},
      {SampleFormat::f64, "F64", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample_format_name(c.format), c.name);
    EXPECT_EQ(is_recordable(c.format), c.recordable);
  }
}

// A 48 kHz stereo buffer gives a third as many output samples as it has frames, each chunk
// pre-sized from the input so the callback does not grow it.
TEST(SampleConversion, StereoFloatAt48kHz) {
  InputConverter converter({48000, 2, SampleFormat::f32});
  std::vector<float> buffer(480 * 2, 0.25f);
  std::size_t total = 0;
  for (int i = 0; i < 100; ++i) total += converter.convert(sample_bytes(buffer)).size();
  EXPECT_EQ(total, 16000u);
}

}  // namespace
}  // namespace orvale
