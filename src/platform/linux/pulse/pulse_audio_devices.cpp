/*
 * Implements AudioDevices over the PulseAudio protocol. Each call opens its own connection through
 * connect, which fixes one deadline from options_.timeout for the connection and every query after
 * it. The calls then ask the introspection helpers for sources, sinks or the defaults. The two
 * start calls check the requested format before connecting and then move the connection into the
 * stream, so it lives as long as the recording or playback. Every other call drops its connection
 * on return.
 */
#include "platform/linux/pulse/pulse_audio_devices.h"

#include <optional>

#include "platform/linux/pulse/pulse_introspect.h"
#include "platform/linux/pulse/pulse_streams.h"

namespace orvale {

namespace {

// The format a source is recorded in. Formats outside the recordable four are recorded in the
// nearest one the server can give without loss (24-bit widened to 32, other byte order swapped,
// A-law and mu-law expanded); rate and channels always stay the source's own.
std::optional<SampleFormat> recorded_format(pa_sample_format_t format) {
  // A 48000 Hz stereo S24LE microphone reports i32, so input_config gives {48000, 2, i32}.
  switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
      return SampleFormat::i16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::i32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::f32;
    case PA_SAMPLE_U8:
      return SampleFormat::u8;
    // Any other format gives no value, and input_config turns that into an error naming the
    // format.
    default:
      return std::nullopt;
  }
}

// Maps back to native-endian server formats; a value outside the four gives none, and the start
// calls fail before connecting.
std::optional<pa_sample_format_t> pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::i16: return PA_SAMPLE_S16NE;
    case SampleFormat::i32: return PA_SAMPLE_S32NE;
    case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::u8: return PA_SAMPLE_U8;
    default: return std::nullopt;
  }
}

AudioDevice to_device(const PulseSource& source) {
  // Monitors report 0 channels and other sources their spec's channel count: a stereo microphone
  // gives 2, the monitor of a stereo output 0.
  return {source.name, source.description, source.monitor ? std::uint16_t{0} : std::uint16_t{source.spec.channels}};
}

// A connection together with the deadline it was opened under, so later queries share the same
// time budget.
struct Session {
  std::unique_ptr<PulseConnection> connection;
  PulseDeadline deadline;
};

Result<Session> connect(const PulseAudioDevices::Options& options) {
  // One deadline for the whole call: with the default 3000 ms, a connection that takes 2 s leaves
  // 1 s for the queries.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  auto connection = PulseConnection::open(options.server, deadline);
  if (!connection) return connection.error();
  return Session{std::move(*connection), deadline};
}

}  // namespace

Result<std::vector<AudioDevice>> PulseAudioDevices::input_devices() {
  auto session = connect(options_);
  if (!session) return session.error();
  auto sources = pulse_sources(*session->connection, session->deadline);
  if (!sources) return sources.error();
  std::vector<AudioDevice> devices;
  // Monitors stay in the list, marked by their 0 channels.
  for (const auto& s : *sources) devices.push_back(to_device(s));
  return devices;
}

Result<AudioDevice> PulseAudioDevices::default_input() {
  auto session = connect(options_);
  if (!session) return session.error();
  auto defaults = pulse_defaults(*session->connection, session->deadline);
  if (!defaults) return defaults.error();
  // An empty name means the server reports no default, so the lookup by name is skipped.
  if (defaults->source.empty()) return fail("The sound server has no default source.");
  auto source = pulse_source(*session->connection, defaults->source, session->deadline);
  if (!source) return source.error();
  // Without a microphone the server falls back to an output's monitor: never record that.
  if (source->monitor) return fail("The default source is the monitor of an output.");
  return to_device(*source);
}

Result<StreamConfig> PulseAudioDevices::input_config(const AudioDevice& device) {
  auto session = connect(options_);
  if (!session) return session.error();
  auto source = pulse_source(*session->connection, device.id, session->deadline);
  if (!source) return source.error();
  const auto format = recorded_format(source->spec.format);
  // An unknown format's error reads, for example, "Unknown sample format " followed by the
  // server's name for the format.
  if (!format) return fail(std::string("Unknown sample format ") + pa_sample_format_to_string(source->spec.format));
  return StreamConfig{source->spec.rate, source->spec.channels, *format};
}

Result<std::unique_ptr<AudioStream>> PulseAudioDevices::start_input(const AudioDevice& device,
                                                                    const StreamConfig& config,
                                                                    InputCallback on_data) {
  // Checked before connecting, so a request in an unsupported format costs no round trip to the
  // server.
  const auto format = pulse_format(config.format);
  if (!format) return fail("The sound server cannot record in this format.");
  const pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
  // pa_sample_spec_valid rejects, for example, a zero rate or zero channels.
  if (!pa_sample_spec_valid(&spec)) return fail("The sound server refuses this sample spec.");
  auto session = connect(options_);
  if (!session) return session.error();
  // Looked up again for its channel map, which the stream is opened with; the connection then
  // moves into the stream.
  auto source = pulse_source(*session->connection, device.id, session->deadline);
  if (!source) return source.error();
  return start_pulse_record(std::move(session->connection), device.id, spec, source->map, std::move(on_data),
                            session->deadline);
}

Result<AudioDevice> PulseAudioDevices::default_output() {
  auto session = connect(options_);
  if (!session) return session.error();
  auto defaults = pulse_defaults(*session->connection, session->deadline);
  if (!defaults) return defaults.error();
  if (defaults->sink.empty()) return fail("The sound server has no default sink.");
  auto sink = pulse_sink(*session->connection, defaults->sink, session->deadline);
  if (!sink) return sink.error();
  // Every sink gets a channel field of 0; output_config gives the real count.
  return AudioDevice{sink->name, sink->description, 0};
}

Result<StreamConfig> PulseAudioDevices::output_config(const AudioDevice& device) {
  auto session = connect(options_);
  if (!session) return session.error();
  auto sink = pulse_sink(*session->connection, device.id, session->deadline);
  if (!sink) return sink.error();
  // Float is asked for whatever the sink's own format is, matching the only format start_output
  // accepts.
  return StreamConfig{sink->spec.rate, sink->spec.channels, SampleFormat::f32};
}

Result<std::unique_ptr<AudioStream>> PulseAudioDevices::start_output(const AudioDevice& device,
                                                                     const StreamConfig& config,
                                                                     OutputCallback fill) {
  if (config.format != SampleFormat::f32) return fail("The sound server plays tones in float samples only.");
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
  if (!pa_sample_spec_valid(&spec)) return fail("The sound server refuses this sample spec.");
  auto session = connect(options_);
  if (!session) return session.error();
  auto sink = pulse_sink(*session->connection, device.id, session->deadline);
  if (!sink) return sink.error();
  // The sink's own channel map goes with the stream, so the channels keep the sink's order.
  return start_pulse_playback(std::move(session->connection), device.id, spec, sink->map, std::move(fill),
                              session->deadline);
}

}  // namespace orvale
