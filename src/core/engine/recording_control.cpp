// Placeholder so that the handle links; the recording control replaces it.
#include "core/engine/recording_control.h"

namespace orvale {

void on_shortcut_event(App&, const ShortcutEvent&) {}
bool shortcut_matches(App&, const std::string&, HotKeyId) { return false; }
Status start_dictation(App&, RecordingMode) { return fail("Recording is not available."); }
void stop_recording(App&, std::optional<RecordingMode>, bool) {}

}  // namespace orvale
