#pragma once
// AudioDevices on scripted devices: microphones that play scripted buffers in their own sample
// format, and an output that renders what a stream would play, for assertions.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/audio_devices.h"

namespace orvale::fakes {

using Bytes = std::vector<std::byte>;

// The native bytes of `samples`, as a device buffer holds them.
template <class T>
Bytes sample_bytes(const std::vector<T>& samples) {
  Bytes bytes(samples.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

struct PlayedSound {
  AudioDevice device;
  StreamConfig config;
  std::vector<float> samples;  // what the stream's callback wrote, interleaved
};

class FakeAudioDevices final : public AudioDevices {
 public:
  FakeAudioDevices();
  ~FakeAudioDevices() override;

  // --- scripting
  // Lists `device` (in call order) with `config` as its own configuration.
  void add_input(AudioDevice device, StreamConfig config);
  // The default microphone by id; "" means there is none.
  void set_default_input(std::string id);
  void fail_listing(std::string error);
  void fail_input_config(std::string error);
  void fail_start(std::string error);
  // Buffers a started stream plays from its own thread, in order, as fast as it can.
  void script_buffers(std::vector<Bytes> buffers);
  // Buffers the device still delivers while its stream is being released.
  void script_last_buffers(std::vector<Bytes> buffers);
  // start_input waits until release_start() (a microphone that is slow to start).
  void hold_start();
  void release_start();
  void set_output(AudioDevice device, StreamConfig config);
  void fail_output_config(std::string error);
  // How many frames an output stream renders as it starts (default 12,000).
  void set_rendered_frames(std::size_t frames);

  // --- inspection
  // Ids of the devices whose stream was started, in order.
  std::vector<std::string> started_inputs() const;
  bool input_running() const;
  // Waits until `count` input streams have been released.
  bool wait_for_released(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Runs the running stream's callback with `bytes` on the caller's thread; false without one.
  bool deliver(const Bytes& bytes);
  std::vector<PlayedSound> played() const;
  bool wait_for_played(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Calls of default_output, a sound's first step.
  std::size_t output_lookups() const;

  // --- AudioDevices
  Result<std::vector<AudioDevice>> input_devices() override;
  Result<AudioDevice> default_input() override;
  Result<StreamConfig> input_config(const AudioDevice& device) override;
  Result<std::unique_ptr<AudioStream>> start_input(const AudioDevice& device, const StreamConfig& config,
                                                   InputCallback on_data) override;
  Result<AudioDevice> default_output() override;
  Result<StreamConfig> output_config(const AudioDevice& device) override;
  Result<std::unique_ptr<AudioStream>> start_output(const AudioDevice& device, const StreamConfig& config,
                                                    OutputCallback fill) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::fakes
