/*
 * Makes short sine-beep sequences and plays them on the default output. tones_for picks the
 * frequencies, tone_frames_for turns the fixed durations into frame counts for the output rate,
 * and ToneStream produces the samples whenever the output callback asks for them. play_tones opens
 * the stream and sleeps for as long as the sound lasts, and play_sound runs that on a detached
 * thread when the setting allows.
 */
#include "core/audio/tones.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace orvale {

std::vector<float> tones_for(std::string_view kind) {
  if (kind == "start") return {660.0f, 880.0f};
  if (kind == "stop") return {880.0f, 660.0f};
  return {440.0f};
}

Result<ToneFrames> tone_frames_for(std::uint32_t rate) {
  const auto rate_f = static_cast<float>(rate);
  // At 48000 Hz these come to about 4320 tone frames and 2400 tail frames; at 11 Hz or below the
  // tone count truncates to 0.
  ToneFrames frames{static_cast<std::uint32_t>(kToneSeconds * rate_f),
                    static_cast<std::uint32_t>(kToneTailSeconds * rate_f)};
  // The callback divides by the tone's length.
  if (frames.tone == 0) return fail("Unsupported output sample rate " + std::to_string(rate));
  return frames;
}

ToneStream::ToneStream(std::vector<float> tones, unsigned channels, std::uint32_t rate, ToneFrames frames)
    : tones_(std::move(tones)), channels_(std::max(channels, 1u)), rate_(static_cast<float>(rate)), frames_(frames) {}

void ToneStream::fill(std::span<float> interleaved) {
  for (std::size_t start = 0; start < interleaved.size(); start += channels_) {
    // `counter_` counts frames across calls: `k` is which tone is playing and `o` is the frame
    // offset within it.
    const std::uint64_t k = counter_ / frames_.tone;
    const std::uint64_t o = counter_ % frames_.tone;
    float value = 0.0f;
    // Past the last tone `value` stays 0, which gives the tail and any silence after it.
    if (k < tones_.size()) {
      const float t = static_cast<float>(o) / rate_;
      // The attack reaches full level after 5 ms, and the decay would reach zero at 0.12 s, so
      // each 0.09 s tone ends at about a quarter of full level.
      const float envelope = std::min(t * 200.0f, 1.0f) * std::max(1.0f - t / 0.12f, 0.0f);
      value = std::sin(tones_[k] * 6.2831855f * t) * kToneAmplitude * envelope;
    }
    // A short last group of samples still receives the frame's value and counts as one frame.
    const std::size_t end = std::min(start + channels_, interleaved.size());
    std::fill(interleaved.begin() + static_cast<std::ptrdiff_t>(start),
              interleaved.begin() + static_cast<std::ptrdiff_t>(end), value);
    ++counter_;
  }
}

std::uint64_t ToneStream::sound_frames() const {
  return tones_.size() * static_cast<std::uint64_t>(frames_.tone) + frames_.tail;
}

Status play_tones(AudioDevices& devices, const std::vector<float>& tones, Clock& clock) {
  auto device = devices.default_output();
  if (!device) return device.error();
  auto config = devices.output_config(*device);
  if (!config) return config.error();
  auto frames = tone_frames_for(config->sample_rate);
  if (!frames) return frames.error();
  if (config->format != SampleFormat::f32) return fail("The output does not take float samples.");

  auto state = std::make_shared<ToneStream>(tones, config->channels, config->sample_rate, *frames);
  // Example: two tones at 48000 Hz are 2 × 4320 + 2400 = 11040 frames, about 0.23 s, plus 0.1 s,
  // which is about 330 ms.
  const float seconds = static_cast<float>(state->sound_frames()) / static_cast<float>(config->sample_rate) +
                        kToneStreamExtraSeconds;
  // The callback holds the tone state through a shared_ptr, so the state stays alive for as long
  // as the callback does.
  auto stream = devices.start_output(*device, *config, [state](std::span<float> out) { state->fill(out); });
  if (!stream) return stream.error();
  // The float seconds are rounded to the nearest millisecond.
  clock.sleep_for(std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<float>(seconds)));
  return {};
}

namespace {

// The sound thread's own clock: a sound still playing while the process exits must not touch
// objects that static destruction has already ended.
class ThreadClock final : public Clock {
 public:
  std::int64_t now_ms() override { return orvale::now_ms(); }
  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

void play_sound(AppState& app, std::shared_ptr<AudioDevices> devices, std::string_view kind) {
  // The settings lock is held only while the flag is read, and it is released before any thread
  // starts.
  const bool sounds = app.settings.lock()->sounds;
  if (!sounds) return;
  // The frequencies are chosen on the calling thread, and the thread is detached, so the caller
  // never waits and the result is thrown away.
  std::thread([devices = std::move(devices), tones = tones_for(kind)] {
    ThreadClock clock;
    (void)play_tones(*devices, tones, clock);
  }).detach();
}

}  // namespace orvale
