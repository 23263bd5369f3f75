/*
 * Walks UTF-8 text one character at a time with ICU's U8_NEXT, and only characters with the
 * White_Space property separate words. split_words cuts out runs of other characters and stops
 * scanning at the limit; is_blank stops at the first character that is not white space.
 */
#include "core/store/unicode_words.h"

#include <cstdint>
#include <unicode/uchar.h>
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

// The negative value of an ill-formed sequence is never white space, so bad bytes become part of a
// word.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = 0;
  bool in_word = false;
  // With "a b c" and max_words 2, "b" is pushed at the space after it, and the loop ends before
  // "c" is read.
  while (i < text.size() && words.size() < max_words) {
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
  // A word that runs to the end of the text has no space after it to close it, so it is closed
  // here.
  if (in_word && words.size() < max_words) words.push_back(text.substr(start, i - start));
  return words;
}

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!is_white_space(next_char(text, i))) return false;
  return true;
}

}  // namespace orvale
