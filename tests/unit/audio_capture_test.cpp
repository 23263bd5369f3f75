/*
 * Checks start_capture and stop_capture against FakeAudioDevices. An input is chosen by exact
 * name, or the default is used. The device's format and rate are converted into 16 kHz mono chunks
 * of 16-bit samples on an AudioChannel, and formats and rates that cannot be converted are
 * refused. The stream ends when stopped, when its handle is dropped or replaced, or when the
 * consumer closes the channel. The fixture builds a machine with three inputs and gives each
 * capture a shared channel that the test drains with a deadline, so a hung capture fails the test
 * instead of blocking it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>

#include "core/app/app_state.h"
#include "core/audio/capture.h"
#include "fakes/fake_audio_devices.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using fakes::Bytes;
using fakes::FakeAudioDevices;
using fakes::sample_bytes;

// The first format already matches the output rate; the second needs resampling from 48 kHz and
// mixing two channels down to one.
const StreamConfig k16kMonoI16{16000, 1, SampleFormat::i16};
const StreamConfig k48kStereoF32{48000, 2, SampleFormat::f32};

// A machine with a default USB microphone, the monitor of the speakers (not a microphone) and a
// headset.
class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() {
    devices->add_input({"usb", "USB Mic", 1}, k16kMonoI16);
    // With zero input channels, this device is never chosen as a microphone.
    devices->add_input({"monitor", "Speakers Monitor", 0}, k48kStereoF32);
    devices->add_input({"headset", "Headset", 2}, k48kStereoF32);
    devices->set_default_input("usb");
  }

  // The timeout bounds how long start waits for the device's stream to come up.
  Result<Capture> start(const std::string& mic, std::chrono::milliseconds timeout = kCaptureStartTimeout) {
    return start_capture(devices, mic, audio, timeout);
  }

  // Receives until `count` samples have arrived or the channel ends; every chunk must be non-empty.
  AudioChunk receive(std::size_t count) {
    AudioChunk all;
    // The ten-second deadline ends the loop even when the capture never delivers or closes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      AudioChunk chunk;
      const auto waited = audio->recv_for(100ms, chunk);
      // A timed-out wait only loops again; a closed channel means no more audio will come.
      if (waited == AudioChannel::Wait::closed) break;
      if (waited != AudioChannel::Wait::item) continue;
      EXPECT_FALSE(chunk.empty());
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
  }

  // Everything left until the channel closes.
  AudioChunk receive_rest() { return receive(std::numeric_limits<std::size_t>::max()); }

  // Both are shared because the capture and the test each hold them; the tests replace them per
  // case before starting a capture.
  std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
  std::shared_ptr<AudioChannel> audio = std::make_shared<AudioChannel>();
};

TEST_F(CaptureTest, ForwardsSixteenKilohertzMonoUntilStopped) {
  std::vector<Bytes> buffers;
  // Ten buffers, each of 480 stereo frames at 0.5, make 4800 frames at 48 kHz.
  for (int i = 0; i < 10; ++i) buffers.push_back(sample_bytes(std::vector<float>(480 * 2, 0.5f)));
  devices->script_buffers(buffers);

  auto capture = start("Headset");
  ASSERT_TRUE(capture) << capture.message();
  EXPECT_EQ(devices->started_inputs(), std::vector<std::string>{"headset"});
  // 4800 frames at 48 kHz are 1600 samples at 16 kHz; the first is 0, the rest the mean.
  const auto got = receive(1600);
  ASSERT_EQ(got.size(), 1600u);
  EXPECT_EQ(got[0], 0);
  // The mean of two channels at 0.5, scaled to 16 bits, reads back as 16383.
  EXPECT_EQ(got[1], 16383);

  // Stopping closes the channel and stops the input, so nothing more arrives afterwards.
  stop_capture(std::move(*capture));
  EXPECT_TRUE(audio->closed());
  EXPECT_FALSE(devices->input_running());
  EXPECT_TRUE(receive_rest().empty());
}

TEST_F(CaptureTest, ChoosesTheMicrophoneByExactName) {
  struct NameCase {
    const char* name;
    std::string mic;
    bool listing_fails;
    std::string expected_id;
  };
  // Names match exactly: case-sensitive and untrimmed. A device without input channels never
  // matches, even by its exact name. An unknown name or a failed device listing falls back to the
  // default input instead of failing.
  const std::vector<NameCase> cases = {
      {"exact name", "Headset", false, "headset"},
      {"empty name takes the default", "", false, "usb"},
      {"trailing blank is not trimmed", "Headset ", false, "usb"},
      {"other case does not match", "headset", false, "usb"},
      {"a monitor is no microphone", "Speakers Monitor", false, "usb"},
      {"unknown name", "Studio", false, "usb"},
      {"unreadable list", "Headset", true, "usb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices = std::make_shared<FakeAudioDevices>();
    devices->add_input({"usb", "USB Mic", 1}, k16kMonoI16);
    devices->add_input({"monitor", "Speakers Monitor", 0}, k48kStereoF32);
    devices->add_input({"headset", "Headset", 2}, k48kStereoF32);
    devices->set_default_input("usb");
    if (c.listing_fails) devices->fail_listing("list failed");
    audio = std::make_shared<AudioChannel>();

    auto capture = start(c.mic);
    ASSERT_TRUE(capture) << capture.message();
    EXPECT_EQ(devices->started_inputs(), std::vector<std::string>{c.expected_id});
    stop_capture(std::move(*capture));
  }
}

TEST_F(CaptureTest, FirstMatchingDeviceInListOrderWins) {
  // Two inputs share one name; only the first in list order is started.
  devices->add_input({"twin-1", "Twin", 1}, k16kMonoI16);
  devices->add_input({"twin-2", "Twin", 1}, k16kMonoI16);
  auto capture = start("Twin");
  ASSERT_TRUE(capture);
  EXPECT_EQ(devices->started_inputs(), std::vector<std::string>{"twin-1"});
}

TEST_F(CaptureTest, StartFailures) {
  struct FailCase {
    const char* name;
    std::function<void(FakeAudioDevices&)> script;
    StreamConfig config;
    std::string error;
  };
  // An error from the device is passed on as its own text. Formats the capture cannot convert, and
  // a zero rate, are refused by name.
  const std::vector<FailCase> cases = {
      {"no default and no match", [](FakeAudioDevices& d) { d.set_default_input(""); }, k16kMonoI16,
       "No microphone found."},
      {"configuration unreadable", [](FakeAudioDevices& d) { d.fail_input_config("Device busy"); }, k16kMonoI16,
       "Device busy"},
      {"stream refused", [](FakeAudioDevices& d) { d.fail_start("Access denied"); }, k16kMonoI16, "Access denied"},
      {"I8", nullptr, {16000, 1, SampleFormat::i8}, "Unsupported audio format I8"},
      {"I64", nullptr, {16000, 1, SampleFormat::i64}, "Unsupported audio format I64"},
      {"U8", nullptr, {16000, 1, SampleFormat::u8}, "Unsupported audio format U8"},
      {"U32", nullptr, {16000, 1, SampleFormat::u32}, "Unsupported audio format U32"},
      {"U64", nullptr, {16000, 1, SampleFormat::u64}, "Unsupported audio format U64"},
      {"F64", nullptr, {48000, 2, SampleFormat::f64}, "Unsupported audio format F64"},
      // The resampler would never advance.
      {"rate 0", nullptr, {0, 1, SampleFormat::i16}, "Unsupported audio sample rate 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices = std::make_shared<FakeAudioDevices>();
    devices->add_input({"usb", "USB Mic", 1}, c.config);
    devices->set_default_input("usb");
    if (c.script) c.script(*devices);
    audio = std::make_shared<AudioChannel>();

    auto capture = start("");
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.message(), c.error);
    // After any failed start, no input keeps running and the channel is closed, so a reader never
    // waits on it.
    EXPECT_FALSE(devices->input_running());
    // The thread has ended, and with it the audio stream.
    EXPECT_TRUE(audio->closed());
  }
}

TEST_F(CaptureTest, SlowStartTimesOutAndTheLateStreamIsReleased) {
  devices->hold_start();
  // The fake holds the device's start, so the 50 ms wait runs out first.
  auto capture = start("", 50ms);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.message(), "The microphone did not start.");

  // The microphone comes up after all: nobody holds the handle, so it goes again at once.
  devices->release_start();
  EXPECT_TRUE(devices->wait_for_released(1));
  EXPECT_TRUE(receive_rest().empty());
  EXPECT_TRUE(audio->closed());
}

// The last buffers the device delivers while it stops must reach the consumer.
TEST_F(CaptureTest, StopForwardsTheDevicesLastBuffers) {
  // These buffers arrive only while the device stops, after stop_capture has begun.
  devices->script_last_buffers({sample_bytes(std::vector<std::int16_t>(160, 8192))});
  auto capture = start("");
  ASSERT_TRUE(capture);
  ASSERT_TRUE(devices->deliver(sample_bytes(std::vector<std::int16_t>(320, 16384))));
  ASSERT_EQ(receive(320).size(), 320u);

  stop_capture(std::move(*capture));
  const auto rest = receive_rest();
  ASSERT_EQ(rest.size(), 160u);
  EXPECT_EQ(rest.front(), 16383);  // one sample behind: the last of the earlier buffer
  EXPECT_EQ(rest.back(), 8191);
}

// A stop straight after start still closes the channel, and the device is already released when
// stop returns, as the zero wait shows.
TEST_F(CaptureTest, StopRightAfterStartClosesTheChannel) {
  auto capture = start("");
  ASSERT_TRUE(capture);
  stop_capture(std::move(*capture));
  EXPECT_TRUE(audio->closed());
  EXPECT_TRUE(devices->wait_for_released(1, 0ms));
}

// Destroying the Capture at the end of the scope stops the input and closes the channel, just as
// stop_capture does.
TEST_F(CaptureTest, DroppedHandleEndsTheCapture) {
  {
    auto capture = start("");
    ASSERT_TRUE(capture);
    ASSERT_TRUE(devices->input_running());
  }
  EXPECT_FALSE(devices->input_running());
  EXPECT_TRUE(audio->closed());
}

// Replacing the microphone test's capture ends the old one.
TEST_F(CaptureTest, ReplacedHandleEndsTheOldCapture) {
  // The microphone test's capture is kept in AppState behind a lock; assigning a new capture
  // destroys the old one.
  AppState app;
  auto first = start("");
  ASSERT_TRUE(first);
  *app.mic_test.lock() = std::move(*first);

  auto second_audio = std::make_shared<AudioChannel>();
  auto second = start_capture(devices, "Headset", second_audio);
  ASSERT_TRUE(second);
  *app.mic_test.lock() = std::move(*second);
  EXPECT_TRUE(audio->closed());
  EXPECT_TRUE(devices->wait_for_released(1, 0ms));
  EXPECT_FALSE(second_audio->closed());

  // Resetting the slot ends the second capture as well.
  app.mic_test.lock()->reset();
  EXPECT_TRUE(second_audio->closed());
}

// Closing the channel from the consumer's side is noticed at the next delivered buffer, which
// releases the device; stop_capture is still called afterwards.
TEST_F(CaptureTest, ConsumerGoneEndsTheCaptureAtTheNextForward) {
  auto capture = start("");
  ASSERT_TRUE(capture);
  audio->close();
  ASSERT_TRUE(devices->deliver(sample_bytes(std::vector<std::int16_t>(160, 100))));
  EXPECT_TRUE(devices->wait_for_released(1));
  stop_capture(std::move(*capture));
}

// Any nonzero count of input channels counts as an input.
TEST(DeviceHasInput, ByInputChannels) {
  EXPECT_TRUE(device_has_input({"a", "A", 1}));
  EXPECT_TRUE(device_has_input({"a", "A", 8}));
  EXPECT_FALSE(device_has_input({"a", "A", 0}));
}

}  // namespace
}  // namespace orvale
