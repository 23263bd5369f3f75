#include "platform/linux/pulse/pulse_output_mute.h"

#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_introspect.h"

namespace orvale {

namespace {

Result<std::string> default_sink(PulseConnection& connection, PulseDeadline deadline) {
  auto defaults = pulse_defaults(connection, deadline);
  if (!defaults) return defaults.error();
  if (defaults->sink.empty()) return fail("The sound server has no default sink.");
  return defaults->sink;
}

}  // namespace

MuteState PulseOutputMute::check_muted() {
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto connection = PulseConnection::open(options_.server, deadline);
  if (!connection) return MuteState::unknown;
  auto name = default_sink(**connection, deadline);
  if (!name) return MuteState::unknown;
  auto sink = pulse_sink(**connection, *name, deadline);
  if (!sink) return MuteState::unknown;
  return sink->muted ? MuteState::muted : MuteState::not_muted;
}

Status PulseOutputMute::set_muted(bool muted) {
  std::lock_guard lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto connection = PulseConnection::open(options_.server, deadline);
  if (!connection) return connection.error();

  std::string sink = muted ? std::string() : muted_sink_;
  if (sink.empty()) {
    auto name = default_sink(**connection, deadline);
    if (!name) return name.error();
    sink = *name;
  }
  auto done = pulse_set_sink_mute(**connection, sink, muted, deadline);
  if (!done) return done;
  muted_sink_ = muted ? sink : std::string();
  return {};
}

}  // namespace orvale
