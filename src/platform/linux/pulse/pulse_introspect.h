#pragma once
// Questions to the sound server, each answered before a deadline.

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/pulse/pulse_connection.h"

namespace orvale {

struct PulseSource {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;  // the monitor of an output, not a microphone
};

struct PulseSink {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool muted = false;
};

struct PulseDefaults {
  std::string sink;
  std::string source;
};

// Every source in the server's order.
Result<std::vector<PulseSource>> pulse_sources(PulseConnection& connection, PulseDeadline deadline);
// One source by name; an error when there is none.
Result<PulseSource> pulse_source(PulseConnection& connection, const std::string& name, PulseDeadline deadline);
// Every sink in the server's order.
Result<std::vector<PulseSink>> pulse_sinks(PulseConnection& connection, PulseDeadline deadline);
// One sink by name; an error when there is none.
Result<PulseSink> pulse_sink(PulseConnection& connection, const std::string& name, PulseDeadline deadline);
// The names of the default sink and source (empty when the server has none).
Result<PulseDefaults> pulse_defaults(PulseConnection& connection, PulseDeadline deadline);
// Sets the mute switch of the sink `name`.
Status pulse_set_sink_mute(PulseConnection& connection, const std::string& name, bool muted, PulseDeadline deadline);

}  // namespace orvale
