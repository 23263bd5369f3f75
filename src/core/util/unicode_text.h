#pragma once
// UTF-8 text helpers on ICU: well-formedness, character prefixes, and words and trimming by the
// Unicode White_Space property (no-break and ideographic spaces included). Bytes that are not
// valid UTF-8 count as text: they are never trimmed and belong to words.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view text);

// Byte length of the first `count` characters of well-formed UTF-8 text (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

// `text` without leading and trailing White_Space characters.
std::string trim_white_space(std::string_view text);

// The words of `text` (maximal runs without White_Space), in order, at most `max_words` of them
// (the rest is not scanned).
std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words);

// True when `text` is empty or holds only White_Space characters.
bool is_blank(std::string_view text);

// `text` by the full Unicode lower-case mapping (no locale; a final sigma becomes final).
// Ill-formed bytes come back as U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace orvale
