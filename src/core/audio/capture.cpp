#include "core/audio/capture.h"

#include <utility>

#include "core/audio/sample_conversion.h"

namespace orvale {

namespace {

constexpr char kDidNotStart[] = "The microphone did not start.";
constexpr char kNoMicrophone[] = "No microphone found.";

// Closes a channel when the scope ends, whichever way it ends.
template <class T>
struct CloseOnExit {
  Channel<T>& channel;
  ~CloseOnExit() { channel.close(); }
};

void append(AudioChunk& pending, const AudioChunk& chunk) {
  pending.insert(pending.end(), chunk.begin(), chunk.end());
}

Result<AudioDevice> choose_device(AudioDevices& devices, const std::string& mic) {
  if (!mic.empty()) {
    auto list = devices.input_devices();
    if (list) {
      for (const auto& device : *list)
        if (device_has_input(device) && device.name == mic) return device;
    }
  }
  auto fallback = devices.default_input();
  if (!fallback) return fail(kNoMicrophone);
  return fallback;
}

// Opens the device and starts its stream, or says why not.
Result<std::unique_ptr<AudioStream>> open_microphone(AudioDevices& devices, const std::string& mic,
                                                     std::shared_ptr<AudioChannel> callback) {
  auto device = choose_device(devices, mic);
  if (!device) return device.error();
  auto config = devices.input_config(*device);
  if (!config) return config.error();
  if (!is_recordable(config->format))
    return fail("Unsupported audio format " + std::string(sample_format_name(config->format)));
  // A zero rate would never advance the resampler.
  if (config->sample_rate == 0) return fail("Unsupported audio sample rate 0");

  InputCallback on_data = [converter = InputConverter(*config), callback](std::span<const std::byte> bytes) mutable {
    callback->send(converter.convert(bytes));
  };
  return devices.start_input(*device, *config, std::move(on_data));
}

void capture_loop(Channel<Capture::StopMessage>& stop, AudioChannel& callback, AudioChannel& audio,
                  std::unique_ptr<AudioStream> stream) {
  AudioChunk pending;
  while (true) {
    // A released handle counts as a stop, so a lost Capture cannot keep the microphone open.
    if (stop.try_recv() || stop.closed()) break;
    AudioChunk chunk;
    const auto waited = callback.recv_for(kCaptureForwardWait, chunk);
    if (waited == AudioChannel::Wait::closed) break;
    if (waited == AudioChannel::Wait::item) append(pending, chunk);
    while (auto more = callback.try_recv()) append(pending, *more);
    if (!pending.empty() && !audio.send(std::exchange(pending, {}))) break;
  }
  stream.reset();
  // The device's last buffers are the user's last words: forward them too.
  while (auto more = callback.try_recv()) append(pending, *more);
  if (!pending.empty()) (void)audio.send(std::move(pending));
}

void capture_thread(std::shared_ptr<Channel<Status>> report, std::shared_ptr<Channel<Capture::StopMessage>> stop,
                    std::shared_ptr<AudioDevices> devices, std::string mic, std::shared_ptr<AudioChannel> audio) {
  CloseOnExit<AudioChunk> close_audio{*audio};
  CloseOnExit<Status> close_report{*report};
  try {
    auto callback = std::make_shared<AudioChannel>();
    auto stream = open_microphone(*devices, mic, callback);
    if (!stream) {
      report->send(stream.error());
      return;
    }
    report->send(Status());
    capture_loop(*stop, *callback, *audio, std::move(*stream));
  } catch (...) {
    // Nothing may escape a thread; an unreported start reads as "did not start".
  }
}

}  // namespace

Capture& Capture::operator=(Capture&& other) noexcept {
  if (this != &other) {
    end();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Capture::~Capture() { end(); }

void Capture::end() {
  if (stop_) stop_->send(StopMessage{});
  if (thread_.joinable()) thread_.join();
  stop_.reset();
}

Result<Capture> start_capture(std::shared_ptr<AudioDevices> devices, std::string mic,
                              std::shared_ptr<AudioChannel> audio, std::chrono::milliseconds start_timeout) {
  auto stop = std::make_shared<Channel<Capture::StopMessage>>();
  auto report = std::make_shared<Channel<Status>>();
  std::thread thread(capture_thread, report, stop, std::move(devices), std::move(mic), std::move(audio));

  Status started = fail(kDidNotStart);
  switch (report->recv_for(start_timeout, started)) {
    case Channel<Status>::Wait::item:
      if (started) return Capture(std::move(stop), std::move(thread));
      thread.join();  // it has reported its failure and is ending
      return started.error();
    case Channel<Status>::Wait::closed:
      thread.join();
      return fail(kDidNotStart);
    case Channel<Status>::Wait::timeout:
      break;
  }
  // Still starting: let it go. The closed stop channel ends it as soon as it runs.
  stop->close();
  thread.detach();
  return fail(kDidNotStart);
}

void stop_capture(Capture capture) { capture.end(); }

bool device_has_input(const AudioDevice& device) { return device.input_channels > 0; }

}  // namespace orvale
