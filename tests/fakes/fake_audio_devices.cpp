/*
 * Plays scripted microphones and records output for tests. All scripting and inspection share one
 * State, kept by shared_ptr in FakeAudioDevices and in each input stream it starts. start_input
 * waits while a start is held, records the device and makes the new run the running one. It then
 * starts a thread that feeds the scripted buffers to the callback. Releasing the stream stops that
 * thread, delivers the last buffers, counts the release and wakes waiters. start_output renders
 * the whole sound on the caller's thread before it returns.
 */
#include "fakes/fake_audio_devices.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvale::fakes {

namespace {

// One running input stream; its callback is never run twice at once, as on a real server.
struct InputRun {
  // Serializes the callback among the player thread, the destructor's last buffers and deliver().
  std::mutex call_mutex;
  InputCallback callback;
  // Checked between buffers, so a buffer already passed to the callback finishes first.
  std::atomic<bool> stopping{false};

  void call(const Bytes& bytes) {
    std::lock_guard lock(call_mutex);
    callback(bytes);
  }
};

}  // namespace

// One mutex guards every field. `changed` is notified on release_start, each start, each release
// and each played sound.
struct FakeAudioDevices::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  // In add_input order, which is also the listing order.
  std::vector<std::pair<AudioDevice, StreamConfig>> inputs;
  // Empty means no default, and default_input then fails.
  std::string default_input;
  std::optional<std::string> listing_error, config_error, start_error, output_config_error;
  std::vector<Bytes> buffers, last_buffers;
  bool start_held = false;
  std::optional<std::pair<AudioDevice, StreamConfig>> output;
  std::size_t rendered_frames = 12000;

  std::vector<std::string> started;
  // The run of the latest started stream. Only its own stream clears it, so releasing an older
  // stream after a newer start leaves the newer one in place.
  std::shared_ptr<InputRun> running;
  // Counts releases over the whole life of the fake, never reset.
  std::size_t released = 0;
  std::vector<PlayedSound> played;
  std::size_t output_lookups = 0;
};

namespace {

class FakeInputStream final : public AudioStream {
 public:
  FakeInputStream(std::shared_ptr<FakeAudioDevices::State> state, std::shared_ptr<InputRun> run,
                  std::vector<Bytes> buffers, std::vector<Bytes> last_buffers)
      : state_(std::move(state)), run_(std::move(run)), last_buffers_(std::move(last_buffers)) {
    // The thread holds its own reference to the run and starts playing at once, before start_input
    // has returned to the caller.
    player_ = std::thread([run = run_, buffers = std::move(buffers)] {
      for (const auto& b : buffers) {
        if (run->stopping) break;
        run->call(b);
      }
    });
  }

  // The order matters. The flag and the join end the scripted buffers, the last buffers then run
  // on the releasing thread, and only then is the stream counted as released.
  ~FakeInputStream() override {
    run_->stopping = true;
    player_.join();
    for (const auto& b : last_buffers_) run_->call(b);
    {
      std::lock_guard lock(state_->mutex);
      // A newer stream's run is left running.
      if (state_->running == run_) state_->running.reset();
      ++state_->released;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeAudioDevices::State> state_;
  std::shared_ptr<InputRun> run_;
  std::vector<Bytes> last_buffers_;
  std::thread player_;
};

// Has nothing to do: start_output renders the whole sound before it returns this stream.
class FakeOutputStream final : public AudioStream {};

}  // namespace

FakeAudioDevices::FakeAudioDevices() : state_(std::make_shared<State>()) {}
FakeAudioDevices::~FakeAudioDevices() = default;

void FakeAudioDevices::add_input(AudioDevice device, StreamConfig config) {
  std::lock_guard lock(state_->mutex);
  state_->inputs.emplace_back(std::move(device), config);
}

void FakeAudioDevices::set_default_input(std::string id) {
  std::lock_guard lock(state_->mutex);
  state_->default_input = std::move(id);
}

void FakeAudioDevices::fail_listing(std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->listing_error = std::move(error);
}

void FakeAudioDevices::fail_input_config(std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->config_error = std::move(error);
}

void FakeAudioDevices::fail_start(std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->start_error = std::move(error);
}

void FakeAudioDevices::script_buffers(std::vector<Bytes> buffers) {
  std::lock_guard lock(state_->mutex);
  state_->buffers = std::move(buffers);
}

void FakeAudioDevices::script_last_buffers(std::vector<Bytes> buffers) {
  std::lock_guard lock(state_->mutex);
  state_->last_buffers = std::move(buffers);
}

void FakeAudioDevices::hold_start() {
  std::lock_guard lock(state_->mutex);
  state_->start_held = true;
}

void FakeAudioDevices::release_start() {
  {
    std::lock_guard lock(state_->mutex);
    state_->start_held = false;
  }
  state_->changed.notify_all();
}

void FakeAudioDevices::set_output(AudioDevice device, StreamConfig config) {
  std::lock_guard lock(state_->mutex);
  state_->output.emplace(std::move(device), config);
}

void FakeAudioDevices::fail_output_config(std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->output_config_error = std::move(error);
}

void FakeAudioDevices::set_rendered_frames(std::size_t frames) {
  std::lock_guard lock(state_->mutex);
  state_->rendered_frames = frames;
}

std::vector<std::string> FakeAudioDevices::started_inputs() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

bool FakeAudioDevices::input_running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running != nullptr;
}

// The count is cumulative: after a second stream is released, wait for 2. Returns false on
// timeout.
bool FakeAudioDevices::wait_for_released(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->released >= count; });
}

// The run is copied under the lock and called outside it. The callback may therefore use the
// inspection methods, and the run stays alive even if its stream is released meanwhile.
bool FakeAudioDevices::deliver(const Bytes& bytes) {
  std::shared_ptr<InputRun> run;
  {
    std::lock_guard lock(state_->mutex);
    run = state_->running;
  }
  if (!run) return false;
  run->call(bytes);
  return true;
}

std::vector<PlayedSound> FakeAudioDevices::played() const {
  std::lock_guard lock(state_->mutex);
  return state_->played;
}

bool FakeAudioDevices::wait_for_played(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->played.size() >= count; });
}

std::size_t FakeAudioDevices::output_lookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->output_lookups;
}

Result<std::vector<AudioDevice>> FakeAudioDevices::input_devices() {
  std::lock_guard lock(state_->mutex);
  // A listing error wins over any added devices.
  if (state_->listing_error) return fail(*state_->listing_error);
  std::vector<AudioDevice> out;
  for (const auto& [device, config] : state_->inputs) out.push_back(device);
  return out;
}

Result<AudioDevice> FakeAudioDevices::default_input() {
  std::lock_guard lock(state_->mutex);
  // An empty id never matches, and neither does an id that is not among the inputs.
  for (const auto& [device, config] : state_->inputs)
    if (!state_->default_input.empty() && device.id == state_->default_input) return device;
  return fail("no default input");
}

Result<StreamConfig> FakeAudioDevices::input_config(const AudioDevice& device) {
  std::lock_guard lock(state_->mutex);
  // The config error applies to every device, known or not.
  if (state_->config_error) return fail(*state_->config_error);
  for (const auto& [d, config] : state_->inputs)
    if (d.id == device.id) return config;
  return fail("no such device");
}

Result<std::unique_ptr<AudioStream>> FakeAudioDevices::start_input(const AudioDevice& device, const StreamConfig&,
                                                                   InputCallback on_data) {
  std::unique_lock lock(state_->mutex);
  // Blocks until release_start. The start error is checked only afterwards, so a held start that
  // is scripted to fail fails once it is released.
  state_->changed.wait(lock, [&] { return !state_->start_held; });
  if (state_->start_error) return fail(*state_->start_error);
  auto run = std::make_shared<InputRun>();
  run->callback = std::move(on_data);
  // Recorded under the lock, so started_inputs() and input_running() show the start by the time
  // anyone is notified. The buffers are copied here, so later scripting does not change this
  // stream.
  state_->started.push_back(device.id);
  state_->running = run;
  auto buffers = state_->buffers;
  auto last = state_->last_buffers;
  lock.unlock();
  state_->changed.notify_all();
  return std::unique_ptr<AudioStream>(
      std::make_unique<FakeInputStream>(state_, std::move(run), std::move(buffers), std::move(last)));
}

Result<AudioDevice> FakeAudioDevices::default_output() {
  std::lock_guard lock(state_->mutex);
  // Counted even when the lookup fails.
  ++state_->output_lookups;
  if (!state_->output) return fail("no default output");
  return state_->output->first;
}

Result<StreamConfig> FakeAudioDevices::output_config(const AudioDevice&) {
  std::lock_guard lock(state_->mutex);
  if (state_->output_config_error) return fail(*state_->output_config_error);
  // Ignores the device argument and answers for the set output.
  if (!state_->output) return fail("no default output");
  return state_->output->second;
}

Result<std::unique_ptr<AudioStream>> FakeAudioDevices::start_output(const AudioDevice& device,
                                                                    const StreamConfig& config, OutputCallback fill) {
  // Rendering runs without the lock, so `fill` may call the fake's methods.
  std::size_t frames;
  {
    std::lock_guard lock(state_->mutex);
    frames = state_->rendered_frames;
  }
  // Renders the way a server asks: several buffers of a fixed size.
  const std::size_t channels = std::max<std::size_t>(config.channels, 1);
  // Samples that `fill` leaves unwritten keep -9.0f.
  PlayedSound sound{device, config, std::vector<float>(frames * channels, -9.0f)};
  constexpr std::size_t kBufferFrames = 512;
  // At 12,000 stereo frames this makes 23 calls of 512 frames and a last one of 224 frames (448
  // floats).
  for (std::size_t done = 0; done < frames; done += kBufferFrames) {
    const std::size_t n = std::min(kBufferFrames, frames - done);
    fill(std::span<float>(sound.samples).subspan(done * channels, n * channels));
  }
  {
    std::lock_guard lock(state_->mutex);
    // Recorded before waking wait_for_played.
    state_->played.push_back(std::move(sound));
  }
  state_->changed.notify_all();
  return std::unique_ptr<AudioStream>(std::make_unique<FakeOutputStream>());
}

}  // namespace orvale::fakes
