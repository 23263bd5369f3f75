#pragma once
// What happens to one recording after it started: its speech session, then by outcome and mode
// the delivered text, the stored meeting, the rewritten selection, the queued audio or the kept
// failed recording. Also the two clipboard routines that touch the front application.

#include <atomic>
#include <memory>
#include <string>

#include "core/app/app.h"
#include "core/audio/audio_chunk.h"
#include "core/engine/delivery_order.h"
#include "core/engine/recording_mode.h"
#include "core/util/result.h"

namespace orvale {

// The recording's task, spawned once per recording by start_dictation. Reads `audio` until it
// closes, reports only through `status`, `history-changed` and `pending-changed`, and stops
// the recording itself where its outcome calls for it. Ends silently without a device token.
// A text waits for `turn` (the recording's place among those started before it) before it is
// stored and pasted; any other outcome gives the place up at once.
void run_dictation(App& app, std::shared_ptr<AudioChannel> audio, std::shared_ptr<std::atomic<bool>> cancelled,
                   std::string target_app, std::string category, RecordingMode mode, DeliveryTurn turn = {});

// The marker capture_selection puts on the clipboard before asking for a copy: U+2063, "orva"
// and the process id.
std::string selection_marker();

// Blocking. Saves the clipboard's text, puts `text` on it, sends the paste keystroke after the
// paste delay and, after the restore delay, puts the saved text back (only text is put back:
// a clipboard without text keeps `text`). Errors: the clipboard cannot be written, keystrokes
// cannot be sent (not trusted), or the keystroke failed; the text then stays on the clipboard.
Status paste_via_clipboard(App& app, const std::string& text);

// Blocking. The text selected in the front application, read by a copy keystroke: "" when the
// application copied nothing. Errors: the clipboard cannot be written or keystrokes cannot be
// sent; the saved clipboard text is put back first.
Result<std::string> capture_selection(App& app);

}  // namespace orvale
