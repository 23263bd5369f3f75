#pragma once
// Silences the sound output while a dictation or transform is recorded, and gives it back only
// when the program itself took it away.

#include <chrono>
#include <functional>

#include "core/platform/output_mute.h"
#include "core/util/clock.h"
#include "core/util/guarded.h"

namespace orvale {

// A recording shorter than this is never muted.
inline constexpr std::chrono::milliseconds kMuteDelay{250};

// True while the program has muted the output and owes an unmute. Process-wide, and the
// outermost lock of the program: never taken while the recording slot is locked.
Guarded<bool>& muted_by_us();

// The output's mute state as the server reports it.
MuteState check_output_muted(OutputMute& mute);

// Mutes or unmutes the output; failures are ignored.
void set_output_muted(OutputMute& mute, bool muted);

// Body of the delayed mute thread. After 250 ms, with `flag` held throughout: when the output is
// not yet ours, `dictation_recording()` says a dictation or transform is still active (it may
// lock the recording slot briefly) and the server reports the output unmuted, it mutes the
// output and sets `flag` (whatever the mute's outcome).
void mute_output_when_recording(OutputMute& mute, Clock& clock, const std::function<bool()>& dictation_recording,
                                Guarded<bool>& flag = muted_by_us());

// Unmutes the output when `flag` says the program muted it, and clears `flag`. Waits for a
// delayed mute in progress, so a stop never leaves the output muted behind it.
void restore_output_mute(OutputMute& mute, Guarded<bool>& flag = muted_by_us());

}  // namespace orvale
