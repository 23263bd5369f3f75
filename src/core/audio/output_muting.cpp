#include "core/audio/output_muting.h"

namespace orvale {

Guarded<bool>& muted_by_us() {
  static Guarded<bool> flag(false);
  return flag;
}

MuteState check_output_muted(OutputMute& mute) { return mute.check_muted(); }

void set_output_muted(OutputMute& mute, bool muted) { (void)mute.set_muted(muted); }

void mute_output_when_recording(OutputMute& mute, Clock& clock, const std::function<bool()>& dictation_recording,
                                Guarded<bool>& flag) {
  clock.sleep_for(kMuteDelay);
  auto ours = flag.lock();
  if (*ours) return;
  if (!dictation_recording()) return;
  // Every call below is bounded by the implementation's time-out, so a hung server cannot hold
  // this lock (and a stop waiting on it) for long.
  if (check_output_muted(mute) != MuteState::not_muted) return;
  set_output_muted(mute, true);
  *ours = true;
}

void restore_output_mute(OutputMute& mute, Guarded<bool>& flag) {
  auto ours = flag.lock();
  if (!*ours) return;
  set_output_muted(mute, false);
  *ours = false;
}

}  // namespace orvale
