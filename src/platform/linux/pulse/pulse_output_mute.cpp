/*
 * Answers and changes the mute state of output devices by opening a fresh PulseAudio connection on
 * every call and using the introspection functions on sinks. One deadline, taken from
 * options_.timeout at entry, bounds the connection and every query of that call: with 2000 ms the
 * whole call ends within about 2 s.
 */
#include "platform/linux/pulse/pulse_output_mute.h"

#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_introspect.h"

namespace orvale {

OutputCheck PulseOutputMute::check_default() {
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto connection = PulseConnection::open(options_.server, deadline);
  if (!connection) return {};
  auto defaults = pulse_defaults(**connection, deadline);
  // No connection or no default sink gives an empty result; a default sink that cannot be read is
  // still named, with an unknown state.
  if (!defaults || defaults->sink.empty()) return {};
  auto sink = pulse_sink(**connection, defaults->sink, deadline);
  if (!sink) return {defaults->sink, MuteState::unknown};
  return {defaults->sink, sink->muted ? MuteState::muted : MuteState::not_muted};
}

MuteState PulseOutputMute::check_muted(const std::string& output) {
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto connection = PulseConnection::open(options_.server, deadline);
  if (!connection) return MuteState::unknown;
  auto sinks = pulse_sinks(**connection, deadline);
  if (!sinks) return MuteState::unknown;
  // Exact name match; a list without the name means the sink does not exist (absent), unlike a
  // failed query (unknown).
  for (const auto& sink : *sinks)
    if (sink.name == output) return sink.muted ? MuteState::muted : MuteState::not_muted;
  return MuteState::absent;
}

Status PulseOutputMute::set_muted(const std::string& output, bool muted) {
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto connection = PulseConnection::open(options_.server, deadline);
  if (!connection) return connection.error();
  return pulse_set_sink_mute(**connection, output, muted, deadline);
}

}  // namespace orvale
