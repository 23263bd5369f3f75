#pragma once
// OutputMute on the PulseAudio protocol: the mute switch of the default sink. The sink it muted
// is remembered, so the unmute reaches that sink even if the default changed meanwhile.

#include <chrono>
#include <mutex>
#include <string>

#include "core/platform/output_mute.h"

namespace orvale {

class PulseOutputMute final : public OutputMute {
 public:
  struct Options {
    std::string server;                       // "" = the environment's server
    std::chrono::milliseconds timeout{2000};  // for every call, connection included
  };

  PulseOutputMute() = default;
  explicit PulseOutputMute(Options options) : options_(std::move(options)) {}

  MuteState check_muted() override;
  Status set_muted(bool muted) override;

 private:
  Options options_;
  std::mutex mutex_;
  std::string muted_sink_;  // the sink this program muted, until it unmutes it
};

}  // namespace orvale
