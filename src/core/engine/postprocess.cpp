/*
 * Turns a transcript into delivered text in three stages: snippets, an optional server rewrite or
 * translation, then dictionary replacements. postprocess_text reads both lists from the store and
 * wraps the server call in a lambda. postprocess_with_entries fixes the order of the stages, so
 * tests can pass their own server step. Snippet phrases are swapped for placeholders before the
 * server sees the text and are restored afterwards. Dictionary replacements run last, on the
 * restored text.
 */
#include "core/engine/postprocess.h"

#include <chrono>
#include <optional>

#include "core/api/api_calls.h"
#include "core/api/status_events.h"
#include "core/engine/dictionary_terms.h"
#include "core/engine/phrase_regex.h"
#include "core/store/entries.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Texts with fewer words than this are never sent for a rewrite; translation has no such minimum.
constexpr std::size_t kRewriteMinWords = 4;

// A failed read counts as an empty list, so postprocessing goes ahead without those entries rather
// than failing.
std::vector<Entry> entries_or_none(AppState& state, std::string_view kind) {
  auto entries = list_entries(state, kind);
  return entries ? std::move(entries).value() : std::vector<Entry>{};
}

// A category with no entry in settings.styles gives none, which style_or_default turns into
// "casual".
std::optional<std::string> style_for(const Settings& settings, const std::string& category) {
  auto found = settings.styles.find(category);
  if (found == settings.styles.end()) return std::nullopt;
  return found->second;
}

// The server's text, or nothing when the call failed, came back blank or took longer than
// `limit` (the request is then abandoned and its answer dropped).
std::optional<std::string> polish_within(App& app, const std::string& token, PolishRequest request,
                                         std::chrono::milliseconds limit) {
  auto call = api_polish(app.api, token, std::move(request));
  if (!call.wait_for(limit)) return std::nullopt;
  // An exception thrown while fetching the reply counts as a failure, like an error result.
  try {
    auto reply = call.get();
    if (reply && !is_blank(reply.value())) return std::move(reply).value();
  } catch (...) {
  }
  return std::nullopt;
}

// The text of the snippet whose phrase is the whole transcript, if there is one.
std::optional<std::string> whole_text_snippet(const std::string& text, const std::vector<Entry>& snippets) {
  // Both sides are normalized, so "Thank you!" matches a snippet phrase "thank you". A transcript
  // of punctuation alone normalizes to empty and never matches, even a snippet whose phrase is
  // also empty after normalizing. The first hit in list order wins.
  const std::string normalized = normalize_for_match(text);
  if (normalized.empty()) return std::nullopt;
  for (const auto& snippet : snippets)
    if (normalize_for_match(snippet.phrase) == normalized) return snippet.replacement;
  return std::nullopt;
}

}  // namespace

std::string style_or_default(const std::optional<std::string>& style) { return style ? *style : "casual"; }

std::string postprocess_with_entries(std::string text, const std::vector<Entry>& dictionary,
                                    const std::vector<Entry>& snippets, const RewriteStep& rewrite) {
  // A whole-text hit returns the snippet's text as it is: no rewrite and no dictionary
  // replacements.
  if (auto whole = whole_text_snippet(text, snippets)) return *whole;

  // Snippet phrases become placeholders, so that a rewrite leaves the stored texts alone.
  std::string working = std::move(text);
  std::vector<std::string> placeholders;
  for (const auto& snippet : snippets) {
    auto regex = phrase_regex(snippet.phrase);
    if (!regex || !regex->found_in(working)) continue;
    // Numbers count only the snippets found: if the second of three snippets is the first one
    // present, it becomes [[S1]]. The trim removes the placeholder's padding blanks at the text's
    // edges. Later phrases are searched in text that already holds placeholders.
    working = trim_white_space(regex->replace_all(working, snippet_placeholder(placeholders.size() + 1)));
    placeholders.push_back(snippet.replacement);
  }

  std::string output = working;
  if (auto rewritten = rewrite(working)) output = std::move(*rewritten);

  // The pre-rewrite text is passed as the fallback, so snippets are still restored when the server
  // dropped or altered a placeholder.
  std::string result = restore_snippets(std::move(output), placeholders, working);

  // Runs after the restore, so replacements also apply inside restored snippet texts. Entries
  // apply in list order, each one to the result of the one before.
  for (const auto& entry : dictionary) {
    if (entry.replacement.empty()) continue;  // vocabulary only
    auto regex = phrase_regex(entry.phrase);
    if (regex) result = regex->replace_all(result, entry.replacement);
  }
  return result;
}

std::string postprocess_text(App& app, std::string text, const std::string& token, const Settings& settings,
                             const std::string& target_app, const std::string& category) {
  const std::vector<Entry> dictionary = entries_or_none(app.state, "dictionary");
  const std::vector<Entry> snippets = entries_or_none(app.state, "snippets");

  // Captures by reference; it is called synchronously inside postprocess_with_entries, while every
  // captured object is still alive.
  auto rewrite = [&](const std::string& working) -> std::optional<std::string> {
    const std::string translate_to = trim_white_space(settings.translate_to);
    // Translation takes precedence over polish: it runs with polish off, at any length and with
    // cleanup "none" (sent as "light").
    if (!translate_to.empty() && !is_blank(working)) {
      PolishRequest request{working,
                            style_or_default(style_for(settings, category)),
                            target_app,
                            dictionary_terms(dictionary),
                            settings.cleanup == "none" ? "light" : settings.cleanup,
                            translate_to};
      auto translated = polish_within(app, token, std::move(request), app.timings.translate_limit);
      // Only a failed translation reports a status; a failed rewrite keeps the text silently.
      if (!translated) emit_status(app.platform.events, "error", "translate_failed");
      return translated;
    }
    if (settings.polish && settings.cleanup != "none" &&
        split_words(working, kRewriteMinWords).size() >= kRewriteMinWords) {
      PolishRequest request{working,     style_or_default(style_for(settings, category)), target_app,
                            dictionary_terms(dictionary), settings.cleanup, ""};
      return polish_within(app, token, std::move(request), app.timings.rewrite_limit);
    }
    return std::nullopt;
  };
  return postprocess_with_entries(std::move(text), dictionary, snippets, rewrite);
}

}  // namespace orvale
