#pragma once
// The sound server's devices: microphones to record from and the default output for the tones.
// Streams run in the device's own sample spec; every conversion is the caller's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/util/result.h"

namespace orvale {

// Sample formats a device may report. Only i16, i32, u16 and f32 are recorded.
enum class SampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
  bool operator==(const StreamConfig&) const = default;
};

struct AudioDevice {
  std::string id;    // the server's key for the device
  std::string name;  // what the user sees and the `mic` setting holds
  // Channels of its input; 0 for a device that cannot be recorded as a microphone
  // (an output, or the monitor of one).
  std::uint16_t input_channels = 0;
  bool operator==(const AudioDevice&) const = default;
};

// A running stream; releasing it stops the device, and its callback is never called afterwards.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
};

// One device buffer of interleaved samples in the stream's format, native byte order.
using InputCallback = std::function<void(std::span<const std::byte> interleaved)>;
// Fills one output buffer of interleaved float samples.
using OutputCallback = std::function<void(std::span<float> interleaved)>;

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;

  // Every input device in the server's order; an error text when the list cannot be read.
  virtual Result<std::vector<AudioDevice>> input_devices() = 0;
  // The system's default microphone; an error when there is none.
  virtual Result<AudioDevice> default_input() = 0;
  // The device's own rate, channel count and sample format; an error text when unreadable.
  virtual Result<StreamConfig> input_config(const AudioDevice& device) = 0;
  // Starts recording `device` in `config`; `on_data` runs on the server's thread for every
  // buffer. An error text when the stream cannot be built or started.
  virtual Result<std::unique_ptr<AudioStream>> start_input(const AudioDevice& device,
                                                           const StreamConfig& config,
                                                           InputCallback on_data) = 0;

  // The system's default output; an error when there is none.
  virtual Result<AudioDevice> default_output() = 0;
  // The rate, channel count and sample format the output accepts; an error when unreadable.
  virtual Result<StreamConfig> output_config(const AudioDevice& device) = 0;
  // Starts playing on `device` in `config`; `fill` runs on the server's thread for every buffer.
  virtual Result<std::unique_ptr<AudioStream>> start_output(const AudioDevice& device,
                                                            const StreamConfig& config,
                                                            OutputCallback fill) = 0;
};

}  // namespace orvale
