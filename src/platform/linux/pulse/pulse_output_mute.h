#pragma once
// OutputMute on the PulseAudio protocol: the mute switches of the server's sinks, by sink name.

#include <chrono>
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

  OutputCheck check_default() override;
  MuteState check_muted(const std::string& output) override;
  Status set_muted(const std::string& output, bool muted) override;

 private:
  Options options_;
};

}  // namespace orvale
