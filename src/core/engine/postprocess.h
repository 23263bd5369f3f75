#pragma once
// Turning a transcript into the text that is delivered: snippets, rewrite or translation by the
// maker's server, and the dictionary.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app.h"
#include "core/settings/settings.h"
#include "core/store/entries.h"

namespace orvale {

// The final text of `text` for the target `app` in `category`:
// - a transcript that equals a snippet's phrase (ignoring case, punctuation and spacing) becomes
//   that snippet's text and nothing else happens;
// - otherwise snippet phrases become numbered placeholders, the server translates the text (when
//   `translate_to` is set, within the translate limit) or rewrites it (polish on, cleanup not
//   "none", at least 4 words, within the rewrite limit), the snippet texts are put back and the
//   dictionary replacements are applied.
// Never fails: a rewrite or translation that fails, comes back blank or runs out of time keeps
// the text as it was (a failed translation sends `status` error translate_failed); unreadable
// lists count as empty and a phrase whose expression cannot be built is skipped.
std::string postprocess_text(App& app, std::string text, const std::string& token, const Settings& settings,
                             const std::string& target_app, const std::string& category);

// The server's step of postprocess_text: the translated or rewritten working text (snippets as
// placeholders), or none to keep the working text.
using RewriteStep = std::function<std::optional<std::string>(const std::string& working)>;

// postprocess_text on given lists (each newest first) with the server's step passed in: the
// whole-text snippet, the placeholders, `rewrite` (not called for a whole-text snippet), the
// restore and the dictionary replacements.
std::string postprocess_with_entries(std::string text, const std::vector<Entry>& dictionary,
                                     const std::vector<Entry>& snippets, const RewriteStep& rewrite);

// "email", "ai", "work", "personal", "documents" or "other", from the application's name and
// window title joined by one blank; the first table with a hit wins.
std::string app_category(std::string_view text);

// The style, or "casual" when there is none.
std::string style_or_default(const std::optional<std::string>& style);

// Letters, digits and white space only, words joined by one blank, in lower case: 'Hello,
// World!' and 'hello world' give the same text.
std::string normalize_for_match(std::string_view text);

// " [[S<n>]] ": what replaces the phrase of the n-th snippet (from 1) before a rewrite.
std::string snippet_placeholder(std::size_t n);

// Puts the snippet texts back in place of their placeholders "[[S<n>]]" in `text`. When a
// placeholder is missing from `text` (the rewrite dropped or changed it), `fallback` (the text
// before the rewrite) is restored instead, skipping any placeholder missing from it too.
std::string restore_snippets(std::string text, const std::vector<std::string>& snippets,
                             const std::string& fallback);

}  // namespace orvale
