/*
 * Walks UTF-8 bytes with ICU's macros and classifies characters by the White_Space property. An
 * ill-formed sequence decodes to a negative value, which is_white_space rejects, so it counts as a
 * word character and is never trimmed. ICU offsets are 32-bit, so is_utf8 refuses texts too long
 * for them. lower_case instead converts through a UTF-16 string under the root locale.
 */
#include "core/util/unicode_text.h"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvale {

namespace {

// Decodes the character at `i` and moves past it. Ill-formed bytes give a negative value.
UChar32 next_char(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(bytes, i, text.size(), c);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // A length that does not survive the round trip through int32 does not fit ICU's offsets, and
  // such text is reported as not UTF-8.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // U8_FWD_1 skips one character, and an ill-formed sequence counts as one. For example, "é!" is 3
  // bytes, and count 1 gives 2.
  for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(bytes, i, length);
  return static_cast<std::size_t>(i);
}

std::string trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    // U8_PREV never moves before begin, so the backward scan cannot reach characters the front
    // scan already kept.
    U8_PREV(s, begin, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (i < text.size() && words.size() < max_words) {
    // Where the character starts, since next_char has already moved i past it.
    std::size_t at = i;
    bool space = is_white_space(next_char(text, i));
    if (space && in_word) {
      words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
  }
  // A word that runs to the end has no following space to close it; the size check keeps the
  // max_words limit.
  if (in_word && words.size() < max_words) words.push_back(text.substr(start, i - start));
  return words;
}

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!is_white_space(next_char(text, i))) return false;
  return true;
}

std::string lower_case(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace orvale
