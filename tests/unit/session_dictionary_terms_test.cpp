/*
 * Checks dictionary_terms. An entry gives its replacement when it has one and its phrase
 * otherwise, terms over 80 bytes are dropped, input order is kept, and at most 300 terms come
 * back.
 */
#include <gtest/gtest.h>

#include "core/engine/dictionary_terms.h"

namespace orvale {
namespace {

TEST(DictionaryTerms, ReplacementOrPhraseWithinTheBounds) {
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
  };
  const std::string eighty(80, 'a');
  const std::string eighty_one(81, 'b');
  // 40 two-byte letters are 80 bytes; one more is too long.
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xc3\xa4";
  // The last row shows that a replacement over the limit removes the entry instead of falling back
  // to its phrase.
  const std::vector<Row> rows = {
      {"replacement wins over phrase", {{1, "orvale", "Orvale"}, {2, "postgres", ""}}, {"Orvale", "postgres"}},
      {"no entries", {}, {}},
      {"80 bytes kept, 81 dropped, order kept",
       {{1, "x", eighty}, {2, eighty_one, ""}, {3, "short", ""}, {4, "y", umlauts + "\xc3\xa4"}, {5, "z", umlauts}},
       {eighty, "short", umlauts}},
      {"a long replacement is dropped even when the phrase is short", {{1, "ok", eighty_one}}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dictionary_terms(row.entries), row.expected);
  }
}

TEST(DictionaryTerms, AtMostThreeHundredAfterDropping) {
  std::vector<Entry> entries;
  entries.push_back({0, std::string(81, 'x'), ""});  // dropped: does not use up a place
  for (int i = 0; i < 310; ++i) entries.push_back({i + 1, "term" + std::to_string(i), ""});
  auto terms = dictionary_terms(entries);
  // 310 usable entries are cut to the first 300 in input order, so term300 to term309 are lost.
  ASSERT_EQ(terms.size(), 300u);
  EXPECT_EQ(terms.front(), "term0");
  EXPECT_EQ(terms.back(), "term299");
}

}  // namespace
}  // namespace orvale
