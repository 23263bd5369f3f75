#pragma once
// Trimming by the Unicode White_Space property (no-break and ideographic spaces included).

#include <string>
#include <string_view>

namespace orvale {

// `text` without leading and trailing White_Space characters. Bytes that are not valid UTF-8
// count as text, so they are never trimmed.
std::string trim_white_space(std::string_view text);

}  // namespace orvale
