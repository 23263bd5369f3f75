/*
 * Drives downmix_resample, which averages each input frame's channels, resamples to 16 kHz by
 * linear interpolation and writes 16-bit samples, one output sample behind the input. A state from
 * resample_state_for carries the previous mono sample and the fractional position between calls,
 * so buffers fed in turn through one state must join without a seam.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/audio/resampler.h"

namespace orvale {
namespace {

struct ResampleCase {
  const char* name;
  std::uint32_t rate;
  unsigned channels;
  std::vector<std::vector<float>> buffers;  // fed one after the other through one state
  AudioChunk expected;
};

TEST(DownmixResample, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values scale by 32767 and truncate toward zero: −0.25 gives −8191 and a frame mean of 0.7
  // gives 22936. At 8 kHz the step is 0.5 input samples, so 0.125 between 0 and 0.25 yields 4095;
  // at 48 kHz the step is 3, keeping samples 0, 3 and 6 of the lagged sequence.
  const std::vector<ResampleCase> cases = {
      {"16 kHz mono passes through one sample behind, across buffers", 16000, 1,
       {{0.5f, -0.25f, 1.0f}, {0.0f}},
       {0, 16383, -8191, 32767}},
      {"8 kHz gives the earlier sample at whole positions, midpoints between", 8000, 1,
       {{0.25f, 0.75f}, {0.25f}},
       {0, 4095, 8191, 16383, 24575, 16383}},
      {"48 kHz stereo keeps every third frame's mean, one frame behind", 48000, 2,
       {{0.2f, 0.4f, 0.0f, 0.0f, 0.5f, 0.5f, 0.1f, 0.1f, 0.0f, 0.0f, -0.5f, -0.5f}, {0.0f, 0.0f}},
       {0, 16383, -16383}},
      {"full scale clips to +-32767 and NaN gives 0", 16000, 1,
       {{1.0f, -1.0f, 2.0f, -3.0f, 0.5f, nan, 0.5f}},
       {0, 32767, -32767, 32767, -32767, 0, 0}},
      {"a short stereo buffer: the last frame is its single sample", 16000, 2,
       {{0.2f, 0.4f, 0.6f, 0.8f, 0.5f}, {0.0f, 0.0f}},
       {0, 9830, 22936, 16383}},
      {"an empty buffer leaves the state alone", 16000, 1, {{0.5f}, {}, {0.0f}}, {0, 16383}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = resample_state_for(c.rate, c.channels);
    AudioChunk out;
    for (const auto& b : c.buffers) downmix_resample(b, state, out);
    EXPECT_EQ(out, c.expected);
  }
}

// The odd fifth sample forms a frame by itself, 0.5, which becomes the carried previous value;
// three outputs (0, then 0.3 and 0.7 scaled) are produced and the position comes back to 0.
TEST(DownmixResample, ShortStereoBufferCarriesItsLastMonoSample) {
  auto state = resample_state_for(16000, 2);
  AudioChunk out;
  downmix_resample(std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 0.5f}, state, out);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(state.previous, 0.5f);
  EXPECT_EQ(state.position, 0.0);
}

TEST(DownmixResample, ZeroChannelsCountAsOne) {
  auto state = resample_state_for(16000, 0);
  EXPECT_EQ(state.channels, 1u);
}

// Over a long run the fractional position must carry from buffer to buffer: the count of
// output samples stays within one of frames x 16000 / rate whatever the buffer sizes.
TEST(DownmixResample, OutputCountOverALongRun) {
  struct RunCase {
    std::uint32_t rate;
    unsigned channels;
  };
  for (const auto& c : std::vector<RunCase>{{44100, 1}, {44100, 2}, {48000, 2}, {22050, 1}, {96000, 6}, {11025, 1}}) {
    SCOPED_TRACE(c.rate);
    auto state = resample_state_for(c.rate, c.channels);
    AudioChunk out;
    std::size_t frames = 0;
    // Buffer sizes that do not divide evenly into the ratio, as servers deliver them.
    const std::size_t sizes[] = {441, 512, 1, 97, 1024, 333, 2, 4096};
    // The 200 rounds go through the eight sizes 25 times, 162,650 frames in all.
    for (int round = 0; round < 200; ++round) {
      const std::size_t n = sizes[round % 8];
      std::vector<float> buffer(n * c.channels, 0.1f);
      downmix_resample(buffer, state, out);
      frames += n;
      EXPECT_LT(state.position, state.ratio);
    }
    const double expected = static_cast<double>(frames) * 16000.0 / c.rate;
    EXPECT_NEAR(static_cast<double>(out.size()), expected, 1.0);
  }
}

}  // namespace
}  // namespace orvale
