#pragma once
// The mute switches of the system's sound outputs, each output named by the sound server's own
// name for it (stable across restarts of the program).

#include <string>

#include "core/util/result.h"

namespace orvale {

// `absent`: the server has no output of that name.
enum class MuteState { not_muted, muted, unknown, absent };

struct OutputCheck {
  std::string output;  // the default output's name; empty when unknown
  MuteState state = MuteState::unknown;
};

class OutputMute {
 public:
  virtual ~OutputMute() = default;
  // The default output and whether it is muted; state unknown when the server cannot say within
  // the implementation's time-out.
  virtual OutputCheck check_default() = 0;
  // Whether the output named `output` is muted: absent when the server has no such output,
  // unknown when it cannot say in time.
  virtual MuteState check_muted(const std::string& output) = 0;
  // Mutes or unmutes the output named `output`. An error text when the server refuses or does
  // not answer in time.
  virtual Status set_muted(const std::string& output, bool muted) = 0;
};

}  // namespace orvale
