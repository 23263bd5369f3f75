#pragma once
// Microphone capture: one thread per capture turns a device's buffers into 16 kHz mono chunks
// on the caller's audio channel.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/audio/audio_chunk.h"
#include "core/platform/audio_devices.h"
#include "core/util/channel.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr std::chrono::milliseconds kCaptureStartTimeout{5000};
// Longest wait of the capture thread for audio before it looks for a stop again.
inline constexpr std::chrono::milliseconds kCaptureForwardWait{30};

// The handle of a running capture. Ending it (stop_capture, or simply letting it go) stops the
// capture thread, forwards the last samples, closes the audio channel and waits for the thread.
class Capture {
 public:
  struct StopMessage {};

  Capture(Capture&& other) noexcept = default;
  Capture& operator=(Capture&& other) noexcept;
  ~Capture();

 private:
  friend Result<Capture> start_capture(std::shared_ptr<AudioDevices>, std::string,
                                       std::shared_ptr<AudioChannel>, std::chrono::milliseconds);
  friend void stop_capture(Capture capture);

  Capture(std::shared_ptr<Channel<StopMessage>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  void end();

  std::shared_ptr<Channel<StopMessage>> stop_;
  std::thread thread_;
};

// Records the microphone named `mic` (exact bytes; "" = the system default, which is also taken
// when no input device has that name) into `audio`, which the capture closes when it ends.
// Waits until the microphone runs, at most `start_timeout`. Errors: "No microphone found.",
// "Unsupported audio format {name}", "Unsupported audio sample rate 0", the sound server's own
// text, or "The microphone did not start." when no start is reported in time.
Result<Capture> start_capture(std::shared_ptr<AudioDevices> devices, std::string mic,
                              std::shared_ptr<AudioChannel> audio,
                              std::chrono::milliseconds start_timeout = kCaptureStartTimeout);

// Ends the capture; when it returns the last chunk has been forwarded and `audio` is closed.
void stop_capture(Capture capture);

// True when the device can be recorded as a microphone.
bool device_has_input(const AudioDevice& device);

}  // namespace orvale
