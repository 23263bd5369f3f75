/*
 * Collects vocabulary terms in one pass over the entries, keeping their list order.
 */
#include "core/engine/dictionary_terms.h"

namespace orvale {

std::vector<std::string> dictionary_terms(const std::vector<Entry>& entries) {
  std::vector<std::string> terms;
  for (const auto& entry : entries) {
    // Checked before adding, so the loop stops with exactly 300 kept terms.
    if (terms.size() == kMaxTerms) break;
    const std::string& term = entry.replacement.empty() ? entry.phrase : entry.replacement;
    if (term.size() <= kMaxTermBytes) terms.push_back(term);
  }
  return terms;
}

}  // namespace orvale
