#include "core/store/fixes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unicode/ucasemap.h>
#include <unordered_map>
#include <vector>

#include "core/util/unicode_text.h"

namespace orvale {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapCloser>;

// Full default lower-casing of one word (root locale, so no Turkish dotless i; final sigma
// applies at the end of the word). Ill-formed bytes pass through unchanged.
std::string lower_case(UCaseMap* map, std::string_view word) {
  if (!map) return std::string(word);
  std::string out(word.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), word.data(),
                                          static_cast<int32_t>(word.size()), &status);
    if (U_SUCCESS(status)) {
      out.resize(static_cast<std::size_t>(length));
      return out;
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.assign(static_cast<std::size_t>(length), '\0');
  }
  return std::string(word);
}

// Words as small numbers, equal numbers for equal lower-cased forms: the distance loop then
// compares integers.
class WordIds {
 public:
  WordIds() {
    UErrorCode status = U_ZERO_ERROR;
    map_.reset(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) map_.reset();
  }

  std::vector<std::uint32_t> ids_of(const std::vector<std::string_view>& words) {
    std::vector<std::uint32_t> ids;
    ids.reserve(words.size());
    for (auto word : words) {
      auto [it, added] = ids_.try_emplace(lower_case(map_.get(), word), static_cast<std::uint32_t>(ids_.size()));
      ids.push_back(it->second);
    }
    return ids;
  }

 private:
  CaseMap map_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

// Two rows of m + 1 counters; insertion, deletion and substitution cost 1, no transposition.
std::int64_t levenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  const std::size_t m = b.size();
  std::vector<std::uint32_t> previous(m + 1), current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      current[j] = a[i - 1] == b[j - 1] ? previous[j - 1]
                                        : 1 + std::min({previous[j - 1], previous[j], current[j - 1]});
    }
    std::swap(previous, current);
  }
  return previous[m];
}

}  // namespace

std::int64_t count_fixes(std::string_view raw, std::string_view final_text) {
  // One word past the bound is enough to know a text is too long.
  auto raw_words = split_words(raw, kMaxFixesWords + 1);
  if (raw_words.empty() || raw_words.size() > kMaxFixesWords) return 0;
  auto final_words = split_words(final_text, kMaxFixesWords + 1);
  if (final_words.size() > kMaxFixesWords) return 0;
  WordIds ids;
  return levenshtein(ids.ids_of(raw_words), ids.ids_of(final_words));
}

}  // namespace orvale
