// The text rules of snippets: the whole-text comparison and the placeholders.
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/engine/postprocess.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Keeps letters, Unicode white space and digits of every kind, and drops punctuation and symbols.
// A negative code point is what U8_NEXT reports for an ill-formed byte sequence, so such bytes are
// dropped too.
bool kept_for_match(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isUWhiteSpace(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string placeholder(std::size_t n) { return "[[S" + std::to_string(n) + "]]"; }

// Each search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop ends.
void replace_every(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// `text` with each placeholder replaced by its snippet text; nothing when one is missing, unless
// missing ones are skipped.
std::optional<std::string> restore_into(std::string text, const std::vector<std::string>& snippets,
                                        bool skip_missing) {
  // Placeholders count from 1, so "[[S2]]" takes snippets[1].
  for (std::size_t n = 1; n <= snippets.size(); ++n) {
    const std::string mark = placeholder(n);
    if (text.find(mark) == std::string::npos) {
      if (skip_missing) continue;
      return std::nullopt;
    }
    replace_every(text, mark, snippets[n - 1]);
  }
  return text;
}

}  // namespace

// Copies each kept character's original UTF-8 bytes unchanged, then joins the words with single
// spaces and lower-cases the result. For example, "Hello,  World!" becomes "Hello  World" and then
// "hello world".
std::string normalize_for_match(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string kept;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (kept_for_match(c)) kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  std::string joined;
  for (auto word : split_words(kept, kept.size() + 1)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return lower_case(joined);
}

// The spaces around the mark keep it apart from neighbouring words.
std::string snippet_placeholder(std::size_t n) { return " " + placeholder(n) + " "; }

std::string restore_snippets(std::string text, const std::vector<std::string>& snippets,
                             const std::string& fallback) {
  // First tries `text` with every placeholder required. If any placeholder is missing, it falls
  // back to `fallback` and restores only the ones present there.
  if (auto restored = restore_into(std::move(text), snippets, false)) return *restored;
  // Dereferencing is sound because restore_into never returns nothing when missing placeholders
  // are skipped.
  return *restore_into(fallback, snippets, true);
}

}  // namespace orvale
