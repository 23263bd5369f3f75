#pragma once
// The mute switch of the system's sound output.

#include "core/util/result.h"

namespace orvale {

enum class MuteState { not_muted, muted, unknown };

class OutputMute {
 public:
  virtual ~OutputMute() = default;
  // Whether the default output is muted; unknown when the server cannot say within the
  // implementation's time-out.
  virtual MuteState check_muted() = 0;
  // Mutes the default output (remembering which device that was), or unmutes the device it
  // muted. An error text when the server refuses or does not answer in time.
  virtual Status set_muted(bool muted) = 0;
};

}  // namespace orvale
