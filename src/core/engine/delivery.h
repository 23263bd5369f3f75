#pragma once
// Putting text into the application in front, and the clipboard.

#include <string>

#include "core/app/app.h"
#include "core/util/result.h"

namespace orvale {

// Pastes `text` into the front application through the clipboard and emits `status` done
// (message "clipboard" when the text was left on the clipboard instead).
void deliver_text(App& app, const std::string& text);

// Puts `text` on the clipboard. The clipboard's error text on failure.
Status set_clipboard_text(App& app, const std::string& text);

}  // namespace orvale
