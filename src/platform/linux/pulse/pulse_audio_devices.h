#pragma once
// AudioDevices on the PulseAudio protocol (PulseAudio itself, or PipeWire's server for it).
// Microphones are the server's sources except the monitors of outputs; the user sees and the
// `mic` setting holds a source's description.

#include <chrono>
#include <string>

#include "core/platform/audio_devices.h"

namespace orvale {

class PulseAudioDevices final : public AudioDevices {
 public:
  struct Options {
    std::string server;                       // "" = the environment's server
    std::chrono::milliseconds timeout{3000};  // for every call, connection included
  };

  PulseAudioDevices() = default;
  explicit PulseAudioDevices(Options options) : options_(std::move(options)) {}

  Result<std::vector<AudioDevice>> input_devices() override;
  // The default source; an error when the server has none or its default is a monitor.
  Result<AudioDevice> default_input() override;
  Result<StreamConfig> input_config(const AudioDevice& device) override;
  Result<std::unique_ptr<AudioStream>> start_input(const AudioDevice& device, const StreamConfig& config,
                                                   InputCallback on_data) override;
  Result<AudioDevice> default_output() override;
  // The sink's rate and channels in float samples, which every sink accepts.
  Result<StreamConfig> output_config(const AudioDevice& device) override;
  Result<std::unique_ptr<AudioStream>> start_output(const AudioDevice& device, const StreamConfig& config,
                                                    OutputCallback fill) override;

 private:
  Options options_;
};

}  // namespace orvale
