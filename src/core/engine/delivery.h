#pragma once
// Putting text into the application in front, and the clipboard.

#include <string>

#include "core/app/app.h"
#include "core/util/result.h"

namespace orvale {

// Pastes `text` into the front application through the clipboard and emits `status` done
// (message "clipboard" when the text was left on the clipboard instead). Waits while another
// delivery or selection read uses the clipboard.
void deliver_text(App& app, const std::string& text);

// The text selected in the front application (capture_selection on the blocking pool, after any
// delivery under way); "" when nothing is selected or it cannot be read.
std::string read_selection(App& app);

// Puts `text` on the clipboard. The clipboard's error text on failure.
Status set_clipboard_text(App& app, const std::string& text);

}  // namespace orvale
