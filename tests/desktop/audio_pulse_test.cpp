// The sound-server layer against a real PulseAudio server started by each test: speech from
// flite played into a null sink is recorded from a microphone remapped from that sink's monitor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio_pulse_server.h"
#include "core/app/app_state.h"
#include "core/audio/capture.h"
#include "core/audio/output_muting.h"
#include "core/audio/sample_conversion.h"
#include "core/audio/tones.h"
#include "fakes/fake_clock.h"
#include "platform/linux/pulse/pulse_audio_devices.h"
#include "platform/linux/pulse/pulse_output_mute.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The samples of a 16-bit mono PCM WAV file (what flite writes); empty when it is not one.
AudioChunk read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::string(bytes.data() + at, 4) == "data") {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      AudioChunk samples(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// First and last sample louder than `threshold`, as a length in samples; 0 when none is.
std::size_t loud_span(const AudioChunk& samples, int threshold) {
  std::size_t first = samples.size(), last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(static_cast<int>(samples[i])) > threshold) {
      first = std::min(first, i);
      last = i;
    }
  }
  return first < samples.size() ? last - first + 1 : 0;
}

int peak(const AudioChunk& samples) {
  int p = 0;
  for (auto s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// Receives into `got` until it holds `count` samples; false at the deadline or the end.
bool receive_at_least(AudioChannel& audio, AudioChunk& got, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    AudioChunk chunk;
    const auto waited = audio.recv_for(100ms, chunk);
    if (waited == AudioChannel::Wait::closed) return false;
    if (waited == AudioChannel::Wait::item) got.insert(got.end(), chunk.begin(), chunk.end());
  }
  return got.size() >= count;
}

// The section of `pactl list source-outputs` that belongs to this program's stream.
std::string own_source_output(const std::string& listing) {
  std::size_t at = 0;
  while ((at = listing.find("Source Output #", at)) != std::string::npos) {
    const auto end = listing.find("Source Output #", at + 1);
    const auto section = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (section.find("application.name = \"Orvale\"") != std::string::npos) return section;
    at = end;
  }
  return "";
}

class PulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server.failure(), ""); }

  std::shared_ptr<PulseAudioDevices> devices(std::chrono::milliseconds timeout = 5s) {
    return std::make_shared<PulseAudioDevices>(PulseAudioDevices::Options{server.address(), timeout});
  }
  PulseOutputMute::Options mute_options(std::chrono::milliseconds timeout = 5s) {
    return {server.address(), timeout};
  }
  std::string sink_mute(const std::string& sink) { return server.pactl({"get-sink-mute", sink}); }

  testing::PulseServer server;
};

TEST_F(PulseAudioTest, ListsTheRemappedMicrophoneByNameAndNotTheMonitors) {
  auto pulse = devices();
  auto list = pulse->input_devices();
  ASSERT_TRUE(list) << list.message();
  std::vector<std::string> microphones;
  for (const auto& d : *list)
    if (device_has_input(d)) microphones.push_back(d.name);
  EXPECT_EQ(microphones, std::vector<std::string>{"Virtual Microphone"});

  auto fallback = pulse->default_input();
  ASSERT_TRUE(fallback) << fallback.message();
  EXPECT_EQ(fallback->id, "virtual_mic");
  auto config = pulse->input_config(*fallback);
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(*config, (StreamConfig{48000, 2, SampleFormat::i16}));

  auto output = pulse->default_output();
  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(output->id, "speakers");
}

TEST_F(PulseAudioTest, CapturesSpeechAsSixteenKilohertzMono) {
  const auto wav = server.dir() / "speech.wav";
  ASSERT_EQ(server.run({"flite", "-voice", "slt", "-t", "Please write down the weather report for tomorrow morning.",
                        "-o", wav.string()}),
            0);
  const auto speech = read_wav(wav);
  ASSERT_GT(speech.size(), 16000u);

  auto audio = std::make_shared<AudioChannel>();
  auto capture = start_capture(devices(), "Virtual Microphone", audio);
  ASSERT_TRUE(capture) << capture.message();
  // Recorded in the source's own sample spec: the resampling to 16 kHz mono is ours.
  EXPECT_THAT(own_source_output(server.pactl({"list", "source-outputs"})), HasSubstr("s16le 2ch 48000Hz"));
  // A null sink that has been idle starts rendering only after its current block: play once
  // audio flows.
  AudioChunk got;
  ASSERT_TRUE(receive_at_least(*audio, got, 1600));

  const pid_t player = server.start({"paplay", "--device=speech_in", wav.string()});
  ASSERT_GT(player, 0);
  std::size_t chunks = 0, largest = 0, played_at = 0;
  bool played = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Until half a second of audio has come after the player finished.
  while (std::chrono::steady_clock::now() < deadline && !(played && got.size() > played_at + 8000)) {
    AudioChunk chunk;
    if (audio->recv_for(100ms, chunk) == AudioChannel::Wait::item) {
      EXPECT_FALSE(chunk.empty());
      largest = std::max(largest, chunk.size());
      ++chunks;
      got.insert(got.end(), chunk.begin(), chunk.end());
    }
    int status = 0;
    if (!played && server.wait_exited(player, 0ms, &status)) {
      ASSERT_EQ(status, 0);
      played = true;
      played_at = got.size();
    }
  }
  ASSERT_TRUE(played);
  stop_capture(std::move(*capture));
  EXPECT_TRUE(audio->closed());
  EXPECT_EQ(own_source_output(server.pactl({"list", "source-outputs"})), "");

  // Not silence, and as long as the spoken text: 16,000 samples a second.
  EXPECT_GT(peak(got), 8000);
  const auto spoken = loud_span(speech, 1000);
  const auto captured = loud_span(got, 1000);
  EXPECT_NEAR(static_cast<double>(captured), static_cast<double>(spoken), 800.0)
      << "spoken " << spoken << " samples, captured " << captured;
  // Forwarded as it comes, not in long batches.
  EXPECT_GT(chunks, 20u);
  EXPECT_LT(largest, 8000u);
}

TEST_F(PulseAudioTest, StartTonesPlayOnTheDefaultOutput) {
  auto pulse = devices();
  // Listen on the default output's monitor, converted the way a microphone is.
  const AudioDevice monitor{"speakers.monitor", "Monitor", 0};
  auto config = pulse->input_config(monitor);
  ASSERT_TRUE(config) << config.message();
  auto heard = std::make_shared<AudioChannel>();
  auto listening = pulse->start_input(
      monitor, *config, [converter = InputConverter(*config), heard](std::span<const std::byte> bytes) mutable {
        heard->send(converter.convert(bytes));
      });
  ASSERT_TRUE(listening) << listening.message();
  AudioChunk got;
  ASSERT_TRUE(receive_at_least(*heard, got, 1600));
  ASSERT_EQ(peak(got), 0);

  AppState app;
  app.settings.lock()->sounds = true;
  play_sound(app, pulse, "start");

  std::size_t loud_at = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Until the tones have been heard and 0.4 s more have passed.
  while (std::chrono::steady_clock::now() < deadline && !(loud_at && got.size() > loud_at + 6400)) {
    AudioChunk chunk;
    if (heard->recv_for(100ms, chunk) != AudioChannel::Wait::item) continue;
    got.insert(got.end(), chunk.begin(), chunk.end());
    if (!loud_at && peak(chunk) > 1000) loud_at = got.size();
  }
  listening->reset();
  ASSERT_GT(loud_at, 0u) << "no tone was heard";
  // Amplitude 0.12 of full scale; two tones of 0.09 s.
  EXPECT_GT(peak(got), 3400);
  EXPECT_LT(peak(got), 3950);
  const auto span = loud_span(got, 300);
  EXPECT_GT(span, 2500u);
  EXPECT_LT(span, 3100u);
}

TEST_F(PulseAudioTest, MuteWhileRecordingIsSetAndRestoredOnTheSinkItMuted) {
  PulseOutputMute mute(mute_options());
  Guarded<MutedOutput> flag;
  fakes::FakeClock clock;
  EXPECT_EQ(check_output_muted(mute), MuteState::not_muted);

  mute_output_when_recording(mute, server.dir(), clock, [] { return true; }, flag);
  EXPECT_EQ(*flag.lock(), "speakers");
  EXPECT_THAT(sink_mute("speakers"), HasSubstr("yes"));
  EXPECT_EQ(check_output_muted(mute), MuteState::muted);
  std::ifstream record(server.dir() / kMuteRecordFile);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(record), {}), HasSubstr("speakers"));

  // The default output changes during the recording: the unmute still reaches the muted sink.
  server.pactl({"set-default-sink", "speech_in"});
  restore_output_mute(mute, server.dir(), flag);
  EXPECT_FALSE(*flag.lock());
  EXPECT_THAT(sink_mute("speakers"), HasSubstr("no"));
  EXPECT_THAT(sink_mute("speech_in"), HasSubstr("no"));
  EXPECT_FALSE(std::filesystem::exists(server.dir() / kMuteRecordFile));
}

TEST_F(PulseAudioTest, AMuteTheUserSetSurvives) {
  server.pactl({"set-sink-mute", "speakers", "1"});
  PulseOutputMute mute(mute_options());
  Guarded<MutedOutput> flag;
  fakes::FakeClock clock;
  mute_output_when_recording(mute, server.dir(), clock, [] { return true; }, flag);
  EXPECT_FALSE(*flag.lock());
  restore_output_mute(mute, server.dir(), flag);
  EXPECT_THAT(sink_mute("speakers"), HasSubstr("yes"));
}

TEST_F(PulseAudioTest, NamedSinksAreCheckedAndAMissingOneIsAbsent) {
  PulseOutputMute mute(mute_options());
  server.pactl({"set-sink-mute", "speech_in", "1"});
  EXPECT_EQ(mute.check_muted("speakers"), MuteState::not_muted);
  EXPECT_EQ(mute.check_muted("speech_in"), MuteState::muted);
  EXPECT_EQ(mute.check_muted("unplugged_headset"), MuteState::absent);
  EXPECT_FALSE(mute.set_muted("unplugged_headset", true));

  // The record of a killed run names a muted sink: the next start unmutes it.
  std::ofstream(server.dir() / kMuteRecordFile) << R"({"output":"speech_in"})";
  Guarded<MutedOutput> flag;
  restore_output_mute_after_crash(mute, server.dir(), flag);
  EXPECT_THAT(sink_mute("speech_in"), HasSubstr("no"));
  EXPECT_FALSE(std::filesystem::exists(server.dir() / kMuteRecordFile));
}

// A server that stops answering costs each call its time-out, never a hang.
TEST_F(PulseAudioTest, HungServerTimesOut) {
  PulseOutputMute mute(mute_options(300ms));
  server.pause();
  EXPECT_EQ(check_output_muted(mute), MuteState::unknown);
  EXPECT_EQ(mute.check_muted("speakers"), MuteState::unknown);
  const auto refused = mute.set_muted("speakers", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "The sound server did not answer in time.");

  // The unmute is still owed: the next stop tries again.
  Guarded<MutedOutput> flag{MutedOutput("speakers")};
  restore_output_mute(mute, server.dir(), flag);
  EXPECT_EQ(*flag.lock(), "speakers");

  // A record is kept while the server cannot say whether its sink is still muted, and the run
  // that starts owes it.
  std::ofstream(server.dir() / kMuteRecordFile) << R"({"output":"speakers"})";
  Guarded<MutedOutput> next_start;
  restore_output_mute_after_crash(mute, server.dir(), next_start);
  EXPECT_TRUE(std::filesystem::exists(server.dir() / kMuteRecordFile));
  EXPECT_EQ(*next_start.lock(), "speakers");

  auto audio = std::make_shared<AudioChannel>();
  auto capture = start_capture(devices(300ms), "Virtual Microphone", audio);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.message(), "No microphone found.");

  // Once thawed, the server works through what the timed-out calls left it, then answers again.
  server.resume();
  MuteState state = MuteState::unknown;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       state == MuteState::unknown && std::chrono::steady_clock::now() < deadline;)
    state = check_output_muted(mute);
  EXPECT_EQ(state, MuteState::not_muted);
}

}  // namespace
}  // namespace orvale
