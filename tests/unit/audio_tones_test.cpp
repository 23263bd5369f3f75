/*
 * Tests the feedback tones: tones_for picks frequencies from a kind name, tone_frames_for turns an
 * output rate into per-tone and tail frame counts, ToneStream renders the tones into interleaved
 * float buffers with one value across every channel of a frame, and play_tones opens the default
 * output of a FakeAudioDevices and sleeps on the clock while the sound plays. play_sound checks
 * the sounds setting before touching the devices at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/audio/tones.h"
#include "fakes/fake_audio_devices.h"
#include "fakes/fake_clock.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAudioDevices;

TEST(Tones, ByKind) {
  struct KindCase {
    const char* kind;
    std::vector<float> tones;
  };
  // Matching is exact: "Start" and the empty name fall back to the single 440 Hz tone, like
  // cancel.
  const std::vector<KindCase> cases = {
      {"start", {660.0f, 880.0f}}, {"stop", {880.0f, 660.0f}}, {"cancel", {440.0f}},
      {"Start", {440.0f}},         {"", {440.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(tones_for(c.kind), c.tones);
  }
}

TEST(Tones, FrameCounts) {
  struct RateCase {
    std::uint32_t rate;
    std::uint32_t tone, tail;
  };
  // Counts are 0.09 and 0.05 of the rate, truncated: 44100 gives 3969 and 2205, and 12 gives 1 and
  // 0 since 1.08 and 0.6 round down.
  for (const auto& c : std::vector<RateCase>{{48000, 4320, 2400}, {44100, 3969, 2205}, {16000, 1440, 800}, {12, 1, 0}}) {
    SCOPED_TRACE(c.rate);
    auto frames = tone_frames_for(c.rate);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->tone, c.tone);
    EXPECT_EQ(frames->tail, c.tail);
  }
  // Too low to hold one frame of tone: refused rather than divided by.
  for (std::uint32_t rate : {0u, 1u, 11u}) {
    SCOPED_TRACE(rate);
    auto frames = tone_frames_for(rate);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.message(), "Unsupported output sample rate " + std::to_string(rate));
  }
}

// Renders `frames` frames of the tones of `kind` in whole-frame buffers of 500 frames.
std::vector<float> render(std::string_view kind, std::uint32_t rate, unsigned channels, std::size_t frames) {
  ToneStream stream(tones_for(kind), channels, rate, *tone_frames_for(rate));
  std::vector<float> out(frames * channels);
  // The last buffer is shorter when frames is not a multiple of 500; the stream keeps its position
  // from one fill call to the next.
  for (std::size_t done = 0; done < frames; done += 500) {
    const std::size_t n = std::min<std::size_t>(500, frames - done);
    stream.fill(std::span<float>(out).subspan(done * channels, n * channels));
  }
  return out;
}

float peak(const std::vector<float>& mono, std::size_t from, std::size_t to) {
  float m = 0.0f;
  for (std::size_t i = from; i < to; ++i) m = std::max(m, std::abs(mono[i]));
  return m;
}

TEST(ToneStream, StartSoundAt48kHzStereo) {
  const auto out = render("start", 48000, 2, 12000);
  std::vector<float> left;
  for (std::size_t f = 0; f < 12000; ++f) {
    ASSERT_EQ(out[2 * f], out[2 * f + 1]) << "frame " << f;
    left.push_back(out[2 * f]);
  }
  // Each tone starts at 0; the second at frame 4320; silence from 8640 through the tail and on.
  EXPECT_EQ(left[0], 0.0f);
  EXPECT_EQ(left[4320], 0.0f);
  EXPECT_NE(left[4319], 0.0f);
  EXPECT_GT(peak(left, 4321, 4400), 0.0f);
  EXPECT_EQ(peak(left, 8640, 12000), 0.0f);
  // The attack reaches full level after 5 ms (240 frames); the decay ends at a quarter.
  EXPECT_LT(peak(left, 0, 120), 0.12f * 0.51f);
  EXPECT_GT(peak(left, 240, 480), 0.12f * 0.9f);
  EXPECT_LE(peak(left, 0, 8640), 0.12f);
  // The 96 frames before the second tone lie in the decay, where the peak falls between 24 % and
  // 27 % of the 0.12 amplitude.
  EXPECT_GT(peak(left, 4320 - 96, 4320), 0.12f * 0.24f);
  EXPECT_LT(peak(left, 4320 - 96, 4320), 0.12f * 0.27f);
}

TEST(ToneStream, CancelAt44100HzMono) {
  const auto out = render("cancel", 44100, 1, 6000);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NE(out[3968], 0.0f);
  EXPECT_EQ(peak(out, 3969, 6000), 0.0f);
  ToneStream stream({440.0f}, 1, 44100, *tone_frames_for(44100));
  // The sound is each tone's frames plus one tail: 3969 + 2205 = 6174 frames.
  EXPECT_EQ(stream.sound_frames(), 3969u + 2205u);
}

TEST(ToneStream, ShortLastGroupCountsAsAFrame) {
  ToneStream stream({660.0f}, 3, 48000, *tone_frames_for(48000));
  // 302 samples for three channels make 100 full frames and a last group of two samples, all
  // prefilled with 5.0 so any unwritten sample would show.
  std::vector<float> out(3 * 100 + 2, 5.0f);
  stream.fill(out);
  // 101 frames written, the last one two samples wide; all three channels alike.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], out[i / 3 * 3]) << i;
  std::vector<float> next(3);
  stream.fill(next);
  ToneStream reference({660.0f}, 1, 48000, *tone_frames_for(48000));
  std::vector<float> mono(102);
  reference.fill(mono);
  // The partial group advanced the stream by a whole frame, so the next fill starts at mono frame
  // 101 rather than repeating frame 100.
  EXPECT_EQ(next[0], mono[101]);
}

TEST(PlayTones, PlaysAndKeepsTheStreamOpenBeyondTheSound) {
  struct PlayCase {
    const char* kind;
    std::uint32_t rate;
    std::chrono::milliseconds open;
  };
  // The stream stays open for the sound's length plus 0.1 s: start at 48 kHz is 2 × 4320 + 2400 =
  // 11040 frames, 230 ms, so one sleep of 330 ms.
  const std::vector<PlayCase> cases = {
      {"start", 48000, 330ms},   // 11,040 frames (0.23 s) + 0.1 s
      {"start", 44100, 330ms},   // 10,143 frames
      {"cancel", 48000, 240ms},  // 6,720 frames (0.14 s) + 0.1 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.rate));
    FakeAudioDevices devices;
    fakes::FakeClock clock;
    devices.set_output({"speakers", "Speakers", 0}, {c.rate, 2, SampleFormat::f32});
    ASSERT_TRUE(play_tones(devices, tones_for(c.kind), clock));
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{c.open});
    ASSERT_EQ(devices.played().size(), 1u);
    EXPECT_EQ(devices.played()[0].config, (StreamConfig{c.rate, 2, SampleFormat::f32}));
  }
}

TEST(PlayTones, NoSoundWithoutAUsableOutput) {
  struct FailCase {
    const char* name;
    std::function<void(FakeAudioDevices&)> script;
    std::string error;
  };
  // Each failure is returned before any stream is played or any sleep taken; a configuration
  // error's message is passed through unchanged.
  const std::vector<FailCase> cases = {
      {"no output", [](FakeAudioDevices&) {}, "no default output"},
      {"unreadable configuration",
       [](FakeAudioDevices& d) {
         d.set_output({"speakers", "Speakers", 0}, {48000, 2, SampleFormat::f32});
         d.fail_output_config("Server gone");
       },
       "Server gone"},
      {"not float", [](FakeAudioDevices& d) { d.set_output({"speakers", "Speakers", 0}, {48000, 2, SampleFormat::i16}); },
       "The output does not take float samples."},
      {"rate too low", [](FakeAudioDevices& d) { d.set_output({"speakers", "Speakers", 0}, {11, 1, SampleFormat::f32}); },
       "Unsupported output sample rate 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioDevices devices;
    fakes::FakeClock clock;
    c.script(devices);
    const auto played = play_tones(devices, tones_for("start"), clock);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.message(), c.error);
    EXPECT_TRUE(devices.played().empty());
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

TEST(PlaySound, FollowsTheSoundsSetting) {
  auto devices = std::make_shared<FakeAudioDevices>();
  devices->set_output({"speakers", "Speakers", 0}, {48000, 1, SampleFormat::f32});
  devices->set_rendered_frames(480);
  AppState app;

  // With sounds off, play_sound returns without even looking up the output.
  app.settings.lock()->sounds = false;
  play_sound(app, devices, "start");
  EXPECT_EQ(devices->output_lookups(), 0u);

  app.settings.lock()->sounds = true;
  play_sound(app, devices, "stop");
  // Playback is awaited here rather than assumed done when play_sound returns.
  ASSERT_TRUE(devices->wait_for_played(1));
  EXPECT_EQ(devices->output_lookups(), 1u);
  const auto samples = devices->played()[0].samples;
  // The fake renders 480 frames, so the played samples must equal the first 480 mono frames of the
  // stop tones.
  ToneStream reference(tones_for("stop"), 1, 48000, *tone_frames_for(48000));
  std::vector<float> expected(480);
  reference.fill(expected);
  EXPECT_EQ(samples, expected);
}

}  // namespace
}  // namespace orvale
