#pragma once
// Record and playback streams on their own server connection. Releasing one disconnects it;
// its callback never runs after that.

#include <memory>

#include "core/platform/audio_devices.h"
#include "platform/linux/pulse/pulse_connection.h"

namespace orvale {

// Each stream takes over `connection`, which then serves it alone.

// Records the source `source` in exactly `spec` (its own spec, so the server converts nothing)
// and hands every buffer to `on_data`.
Result<std::unique_ptr<AudioStream>> start_pulse_record(std::unique_ptr<PulseConnection> connection,
                                                        const std::string& source,
                                                        const pa_sample_spec& spec, const pa_channel_map& map,
                                                        InputCallback on_data, PulseDeadline deadline);

// Plays float samples at `spec`'s rate and channels on the sink `sink`, filled by `fill`.
Result<std::unique_ptr<AudioStream>> start_pulse_playback(std::unique_ptr<PulseConnection> connection,
                                                          const std::string& sink,
                                                          const pa_sample_spec& spec, const pa_channel_map& map,
                                                          OutputCallback fill, PulseDeadline deadline);

}  // namespace orvale
