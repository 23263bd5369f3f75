/*
 * Trims both ends of UTF-8 text by decoding one code point at a time, forward from the start and
 * then backward from the end, stopping at the first code point that is not Unicode White_Space; it
 * returns the middle as a copy.
 */
#include "core/stt/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace orvale {

namespace {
// U8_NEXT and U8_PREV yield a negative value for an ill-formed sequence, so the sign test keeps
// such bytes from ever counting as white space.
bool is_white(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
}  // namespace

std::string trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_white(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // An all-white text leaves begin equal to length, so this loop never runs and the result is
  // empty.
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    // Passing begin as the lower bound keeps the backward decode from stepping into the prefix
    // that was already trimmed.
    U8_PREV(s, begin, prev, c);
    if (!is_white(c)) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace orvale
