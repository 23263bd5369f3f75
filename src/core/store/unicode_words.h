#pragma once
// Words of a text as the store counts them: maximal runs of characters without the Unicode
// White_Space property. Bytes that are not valid UTF-8 count as word characters.

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvale {

// The words of `text`, in order, at most `max_words` of them (the rest is not scanned).
std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words);

// True when `text` is empty or holds only White_Space characters.
bool is_blank(std::string_view text);

}  // namespace orvale
