/*
 * Runs one PulseAudio record or playback stream on a connection it owns, until the stream is
 * released. start_stream builds a PulseStream and calls start, which creates the stream, asks for
 * short buffers, installs the static callbacks with `this` as user data and waits under the
 * connection's lock until the stream is ready. The server then calls on_read or on_write on its
 * event thread: recording hands peeked buffers to on_data_, playback asks fill_ for float samples.
 * The destructor detaches every callback before disconnecting, so none reaches a destroyed object.
 */
#include "platform/linux/pulse/pulse_streams.h"

#include <chrono>

namespace orvale {

namespace {

// How much audio the server gathers before handing a buffer over, and keeps queued for
// playback: short, so chunks reach the consumer quickly and tones start at once.
constexpr pa_usec_t kRecordFragmentUsec = 20'000;
// At 48000 Hz stereo float32, 40 ms is 1920 frames of 8 bytes, a tlength of 15360 bytes; the 20 ms
// record fragment is 7680 bytes.
constexpr pa_usec_t kPlaybackLatencyUsec = 40'000;

class PulseStream final : public AudioStream {
 public:
  PulseStream(std::unique_ptr<PulseConnection> connection, InputCallback on_data, OutputCallback fill)
      : connection_(std::move(connection)), on_data_(std::move(on_data)), fill_(std::move(fill)) {}

  ~PulseStream() override {
    if (!stream_) return;
    auto held = connection_->lock();
    // Cleared first because disconnecting changes the stream's state, which would otherwise call
    // on_state on an object being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Creates the stream and waits until it runs; with `record` a record stream, else playback.
  Status start(bool record, const std::string& device, const pa_sample_spec& spec, const pa_channel_map& map,
               PulseDeadline deadline) {
    auto held = connection_->lock();
    stream_ = pa_stream_new(connection_->context(), record ? "Microphone" : "Feedback tone", &spec,
                            pa_channel_map_valid(&map) && map.channels == spec.channels ? &map : nullptr);
    if (!stream_) return fail(connection_->error_text());
    pa_stream_set_state_callback(stream_, on_state, this);

    pa_buffer_attr attr;
    // (uint32_t)-1 leaves each field to the server; only fragsize or tlength is then set,
    // depending on direction.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // PA_STREAM_ADJUST_LATENCY makes the server size its buffers to the requested latency rather
    // than the device's full buffer.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    int connected;
    if (record) {
      attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kRecordFragmentUsec, &spec));
      pa_stream_set_read_callback(stream_, on_read, this);
      connected = pa_stream_connect_record(stream_, device.c_str(), &attr, flags);
    } else {
      attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackLatencyUsec, &spec));
      pa_stream_set_write_callback(stream_, on_write, this);
      connected = pa_stream_connect_playback(stream_, device.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (connected < 0) return fail(connection_->error_text());

    // on_state signals on every state change, so this predicate is rechecked each time; it stops
    // on READY or on any failed or terminated state.
    const bool settled = connection_->wait(held, deadline, [&] {
      const auto state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return fail(kPulseTimeout);
    // Settled but not ready means the stream failed or was terminated.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail(connection_->error_text());
    return {};
  }

 private:
  static void on_state(pa_stream*, void* userdata) { static_cast<PulseStream*>(userdata)->connection_->signal(); }

  static void on_read(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      // A peek failure or an empty buffer ends this round; the next read callback picks up what
      // remains.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no data) is a gap the server could not fill; there is nothing to hand over.
      if (data) self->on_data_(std::span(static_cast<const std::byte*>(data), bytes));
      // Dropped also for a hole, or the same hole would be peeked again on every pass.
      pa_stream_drop(stream);
    }
  }

  static void on_write(pa_stream* stream, std::size_t requested, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    void* data = nullptr;
    std::size_t bytes = requested;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
    // Only whole floats are handed over: 4098 granted bytes become 4096, which fill_ sees as 1024
    // samples.
    bytes -= bytes % sizeof(float);
    self->fill_(std::span(static_cast<float*>(data), bytes / sizeof(float)));
    // PA_SEEK_RELATIVE writes where the previous write ended, keeping the samples back to back.
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  std::unique_ptr<PulseConnection> connection_;
  InputCallback on_data_;
  OutputCallback fill_;
  pa_stream* stream_ = nullptr;
};

Result<std::unique_ptr<AudioStream>> start_stream(bool record, std::unique_ptr<PulseConnection> connection,
                                                  const std::string& device, const pa_sample_spec& spec,
                                                  const pa_channel_map& map, InputCallback on_data,
                                                  OutputCallback fill, PulseDeadline deadline) {
  auto stream = std::make_unique<PulseStream>(std::move(connection), std::move(on_data), std::move(fill));
  auto started = stream->start(record, device, spec, map, deadline);
  // On failure the unique_ptr destroys the half-started stream; its destructor disconnects any
  // stream that was created.
  if (!started) return started.error();
  return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace

Result<std::unique_ptr<AudioStream>> start_pulse_record(std::unique_ptr<PulseConnection> connection,
                                                        const std::string& source, const pa_sample_spec& spec,
                                                        const pa_channel_map& map, InputCallback on_data,
                                                        PulseDeadline deadline) {
  return start_stream(true, std::move(connection), source, spec, map, std::move(on_data), nullptr, deadline);
}

Result<std::unique_ptr<AudioStream>> start_pulse_playback(std::unique_ptr<PulseConnection> connection,
                                                          const std::string& sink, const pa_sample_spec& spec,
                                                          const pa_channel_map& map, OutputCallback fill,
                                                          PulseDeadline deadline) {
  return start_stream(false, std::move(connection), sink, spec, map, nullptr, std::move(fill), deadline);
}

}  // namespace orvale
