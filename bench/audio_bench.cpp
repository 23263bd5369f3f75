// Conversion, downmix, resampling and metering of one second of 48 kHz stereo microphone audio,
// in the 10 ms buffers a sound server typically delivers.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/audio/mic_level.h"
#include "core/audio/sample_conversion.h"

namespace orvale {
namespace {

constexpr std::size_t kFrames = 480;  // 10 ms at 48 kHz
constexpr std::size_t kBuffers = 100;  // one second

// Fills interleaved stereo with both channels equal: a 220 Hz tone at 0.3 plus a 1330 Hz tone at
// 0.1 of `scale`, so the peak stays under 0.4 of full scale. Time carries on from `index`, which
// keeps the phase continuous across buffers: buffer 3 starts at t = 1440/48000 = 0.03 s.
template <class T>
std::vector<std::byte> speech_like_buffer(T scale, std::size_t index) {
  std::vector<T> samples(kFrames * 2);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const double t = static_cast<double>(index * kFrames + f) / 48000.0;
    const double v = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1330 * t);
    samples[2 * f] = samples[2 * f + 1] = static_cast<T>(v * static_cast<double>(scale));
  }
  std::vector<std::byte> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The buffers are built before the timed loop, so only conversion and metering are measured. One
// converter serves every buffer of every iteration.
template <class T>
void one_second_of_48k_stereo(benchmark::State& state, SampleFormat format, T scale) {
  std::vector<std::vector<std::byte>> buffers;
  for (std::size_t i = 0; i < kBuffers; ++i) buffers.push_back(speech_like_buffer<T>(scale, i));
  InputConverter converter({48000, 2, format});
  std::size_t samples = 0;
  for (auto _ : state) {
    double level = 0.0;
    for (const auto& buffer : buffers) {
      const auto chunk = converter.convert(buffer);
      level += mic_level(chunk);
      samples += chunk.size();
    }
    // Keeps the summed level alive, so the metering calls are not optimised away.
    benchmark::DoNotOptimize(level);
  }
  // `samples` adds up over all iterations, so this gives the converter's output count per second
  // of input.
  state.counters["out_samples_per_iter"] = static_cast<double>(samples) / static_cast<double>(state.iterations());
  state.SetLabel("per second of audio");
}

void BM_ConvertResampleMeter_I16(benchmark::State& state) {
  one_second_of_48k_stereo<std::int16_t>(state, SampleFormat::i16, 32767);
}
void BM_ConvertResampleMeter_F32(benchmark::State& state) {
  one_second_of_48k_stereo<float>(state, SampleFormat::f32, 1.0f);
}

BENCHMARK(BM_ConvertResampleMeter_I16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertResampleMeter_F32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvale
