#pragma once
// Silences the sound output while a dictation or transform is recorded, and gives it back only
// when the program itself took it away, also after the program was killed while it owed it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/output_mute.h"
#include "core/util/clock.h"
#include "core/util/guarded.h"

namespace orvale {

// A recording shorter than this is never muted.
inline constexpr std::chrono::milliseconds kMuteDelay{250};

// The file in the data folder that names the output the program muted, from just before the
// mute until the unmute succeeded. It outlives a crash, so the next start can give the sound back.
inline constexpr const char* kMuteRecordFile = "muted-output.json";

// The output the program has muted and owes an unmute, none when it owes nothing (the
// muted-by-the-program flag). Process-wide, and the outermost lock of the program: never taken
// while the recording slot is locked.
using MutedOutput = std::optional<std::string>;
Guarded<MutedOutput>& muted_by_us();

// The default output's mute state as the server reports it.
MuteState check_output_muted(OutputMute& mute);

// Mutes or unmutes `output`; failures are ignored.
void set_output_muted(OutputMute& mute, const std::string& output, bool muted);

// Body of the delayed mute thread. After 250 ms, with `flag` held throughout: when the program
// owes no unmute yet, `dictation_recording()` says a dictation or transform is still active (it
// may lock the recording slot briefly) and the server reports the default output unmuted, it
// records that output in `data_dir` (a failed write is ignored), mutes it and sets `flag` to it
// (whatever the mute's outcome).
void mute_output_when_recording(OutputMute& mute, const std::filesystem::path& data_dir, Clock& clock,
                                const std::function<bool()>& dictation_recording,
                                Guarded<MutedOutput>& flag = muted_by_us());

// Unmutes the output in `flag` when the program muted one; once it is given back (unmuted, or
// after a failed unmute found unmuted or gone) clears `flag` and removes the record in
// `data_dir`. After a failed unmute both stay, so the next call tries again and no delayed mute
// takes the output's mute for the user's. Waits for a delayed mute in progress, so a stop never
// leaves the output muted behind it.
void restore_output_mute(OutputMute& mute, const std::filesystem::path& data_dir,
                         Guarded<MutedOutput>& flag = muted_by_us());

// At start-up: gives back an output that an earlier run muted and could not unmute (it was
// killed, or the server did not answer). Unmutes the output named in `data_dir`'s record when it
// is still muted, and removes the record, also when the output is no longer muted or no longer
// exists; a record that cannot be read as one is removed. When the server does not answer or
// the unmute fails, the record stays and `flag` takes the output, so this run's stops and quit
// try again. Nothing is done while `flag` holds an output (the record is then this run's own) or
// when there is no record.
void restore_output_mute_after_crash(OutputMute& mute, const std::filesystem::path& data_dir,
                                     Guarded<MutedOutput>& flag = muted_by_us());

}  // namespace orvale
