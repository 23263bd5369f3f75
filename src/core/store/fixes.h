#pragma once
// The word-level edit distance between a transcript and the text finally delivered.

#include <cstdint>
#include <string_view>

namespace orvale {

// Texts with more words than this are not measured (they count 0 fixes).
inline constexpr std::size_t kMaxFixesWords = 2000;

// Levenshtein distance between the words of `raw` and of `final_text` (words split on Unicode
// White_Space, compared after full Unicode lower-casing). 0 when `raw` has no words or either
// text has more than kMaxFixesWords words. Never fails; touches no lock and no database.
std::int64_t count_fixes(std::string_view raw, std::string_view final_text);

}  // namespace orvale
