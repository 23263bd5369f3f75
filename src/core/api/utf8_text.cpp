/*
 * Walks UTF-8 bytes with ICU's U8_NEXT and U8_FWD_1 macros, which take 32-bit lengths.
 */
#include "core/api/utf8_text.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace orvale {

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Text longer than an int32 can index is refused rather than checked in part.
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
  // Stops at the end of the text. For "añb" and count 2, the result is 3 bytes (1 for a, 2 for ñ).
  for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(bytes, i, length);
  return static_cast<std::size_t>(i);
}

}  // namespace orvale
