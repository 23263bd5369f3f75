#pragma once
// The vocabulary the speech service and the rewrite are told about.

#include <string>
#include <vector>

#include "core/store/entries.h"

namespace orvale {

inline constexpr std::size_t kMaxTermBytes = 80;
inline constexpr std::size_t kMaxTerms = 300;

// Each entry's replacement, or its phrase when the replacement is empty, in list order; terms
// longer than 80 bytes are dropped and at most the first 300 of the rest are kept.
std::vector<std::string> dictionary_terms(const std::vector<Entry>& entries);

}  // namespace orvale
