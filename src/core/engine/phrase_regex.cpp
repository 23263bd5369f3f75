/*
 * Compiles a user's phrase into an ICU pattern held behind PhraseRegex's Impl and runs it over
 * UTF-8 text converted to ICU's UTF-16 strings. phrase_regex trims the phrase, builds the pattern
 * text with phrase_pattern, compiles it case-insensitively and hands the pattern to the private
 * constructor. found_in and replace_all each create a fresh matcher per call, so a PhraseRegex
 * keeps no match state between calls. A matcher failure reads as "not found", or as the text
 * coming back unchanged.
 */
#include "core/engine/phrase_regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/util/unicode_text.h"

namespace orvale {

struct PhraseRegex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

PhraseRegex::PhraseRegex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because unique_ptr's deleter needs Impl complete, and
// it is complete only in this file.
PhraseRegex::~PhraseRegex() = default;
PhraseRegex::PhraseRegex(PhraseRegex&&) noexcept = default;
PhraseRegex& PhraseRegex::operator=(PhraseRegex&&) noexcept = default;

namespace {

// Exactly the four ASCII punctuation ranges. Letters, digits, space and bytes from 0x80 up are not
// escaped, so multibyte UTF-8 characters pass through whole.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// Example: "e.g." gives (?:\A|\b)e\.g\.(?:\b|\z). The \A and \z alternatives let a phrase that
// starts or ends with punctuation match at the text's edges, where \b next to a non-word character
// fails.
std::string phrase_pattern(std::string_view phrase) {
  // \A and \z rather than ^ and $: ICU's $ would also match before a final line break.
  std::string pattern = "(?:\\A|\\b)";
  for (char c : phrase) {
    if (is_ascii_punctuation(c)) pattern += '\\';
    pattern += c;
  }
  pattern += "(?:\\b|\\z)";
  return pattern;
}

Result<PhraseRegex> phrase_regex(std::string_view phrase) {
  const std::string trimmed = trim_white_space(phrase);
  // Its expression would match the empty text at every word boundary.
  if (trimmed.empty()) return fail("the phrase is blank");
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(unicode(phrase_pattern(trimmed)), UREGEX_CASE_INSENSITIVE, where, status));
  // u_errorName gives the name of ICU's error code, not a position; `where` is not reported.
  if (U_FAILURE(status) || !pattern) return fail(std::string("cannot build the expression: ") + u_errorName(status));
  return PhraseRegex(std::make_unique<PhraseRegex::Impl>(PhraseRegex::Impl{std::move(pattern)}));
}

bool PhraseRegex::found_in(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString subject = unicode(text);
  // `subject` is declared before the matcher because an ICU matcher refers to its input string
  // rather than owning it.
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

std::string PhraseRegex::replace_all(std::string_view text, std::string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString subject = unicode(text);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) return std::string(text);
  const icu::UnicodeString with = unicode(replacement);
  icu::UnicodeString out;
  // `copied` is the UTF-16 offset just past the last match, so each append copies the gap before
  // the next one. Example: "a hi b hi" with phrase "hi" and replacement "X" copies "a ", appends X
  // (copied 4), then copies " b " and appends X, giving "a X b X".
  std::int32_t copied = 0;
  bool replaced = false;
  // Built by hand: ICU's own replacement text treats '$' and '\' as references.
  while (matcher->find(status) && U_SUCCESS(status)) {
    const std::int32_t start = matcher->start(status);
    const std::int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    out.append(subject, copied, start - copied);
    out.append(with);
    copied = end;
    replaced = true;
  }
  // An error partway through discards the partly built text and returns the input; no match also
  // returns the input without converting it back.
  if (!replaced || U_FAILURE(status)) return std::string(text);
  out.append(subject, copied, subject.length() - copied);
  return utf8(out);
}

}  // namespace orvale
