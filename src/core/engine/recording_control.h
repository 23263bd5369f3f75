#pragma once
// What a shortcut event means, and the start and stop of recordings.

#include <optional>
#include <string>

#include "core/app/app.h"
#include "core/engine/recording_mode.h"
#include "core/platform/global_shortcuts.h"
#include "core/util/result.h"

namespace orvale {

// The one handler of every global shortcut: Escape cancels, the paste-last shortcut pastes the
// newest dictation, the rewrite shortcut starts or stops a transform, every other event counts
// as the dictation shortcut (hold-to-talk or toggle). Runs on the main thread.
void on_shortcut_event(App& app, const ShortcutEvent& event);

// True when `accelerator` parses and names the combination of `id`.
bool shortcut_matches(App& app, const std::string& accelerator, HotKeyId id);

// Starts a recording of `mode`. Errors: "A recording is already running.", "Not signed in."
// (after a `status` signed_out and the main window shown), or the capture's error text.
Status start_dictation(App& app, RecordingMode mode);

// Stops the active recording of `mode` (any when none), cancelled or not; always unregisters
// Escape and restores the output mute. Waits for the capture to end, then plays the tones.
void stop_recording(App& app, std::optional<RecordingMode> mode, bool cancel);

}  // namespace orvale
