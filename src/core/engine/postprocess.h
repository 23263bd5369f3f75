#pragma once
// Turning a transcript into the text that is delivered: snippets, rewrite or translation by the
// maker's server, and the dictionary.

#include <string>
#include <string_view>

#include "core/app/app.h"
#include "core/settings/settings.h"

namespace orvale {

// The final text of `text` for the target `app` in `category`. Never fails: a rewrite or
// translation that fails or runs out of time keeps the text as it was (a failed translation
// sends `status` error translate_failed).
std::string postprocess_text(App& app, std::string text, const std::string& token, const Settings& settings,
                             const std::string& target_app, const std::string& category);

// "email", "ai", "work", "personal", "documents" or "other", from the application's name and
// window title joined by one blank.
std::string app_category(std::string_view text);

}  // namespace orvale
