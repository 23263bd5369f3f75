/*
 * Tests the text helpers behind post-processing. phrase_regex builds a literal, case-insensitive
 * match for a phrase that must stand on word boundaries or text edges, and refuses a blank phrase.
 * normalize_for_match lowers text to letters, digits and single blanks. restore_snippets puts
 * protected snippets back into a rewrite or its fallback. app_category maps app text to a category
 * by ordered tables. The non-ASCII rows check that case folding and word characters follow Unicode
 * letters and not just ASCII.
 */
#include <gtest/gtest.h>

#include "core/engine/phrase_regex.h"
#include "core/engine/postprocess.h"

namespace orvale {
namespace {

TEST(PhraseRegex, MatchesThePhraseLiterallyOnWordBoundaries) {
  struct Row {
    const char* name;
    std::string phrase;
    std::string text;
    std::string replacement;
    std::string expected;
  };
  // Replacements go in literally, so "$1", "\\0" and "${name}" are never group references. "ok!"
  // matches before "x" because the step from "!" to a letter is a word boundary, and it matches at
  // the end of the text through the end-of-text alternative.
  const std::vector<Row> rows = {
      {"every case of the word", "gonna", "Gonna go, gonna stay", "going to", "going to go, going to stay"},
      {"not inside a longer word", "gonna", "gonnabe gonna", "going to", "gonnabe going to"},
      {"phrase trimmed", "  gonna \t", "gonna", "going to", "going to"},
      {"dollar and digit stay literal", "price", "the price", "$1", "the $1"},
      {"backslash references stay literal", "x", "x y", "\\0 $0 ${name}", "\\0 $0 ${name} y"},
      {"dot is not a wildcard", "a.b", "axb a.b", "AB", "axb AB"},
      {"every metacharacter literal", "(a+b)*[c]?{2}|^$", "(a+b)* x(a+b)*[c]?{2}|^$", "M", "(a+b)* xM"},
      {"backslash-E inside the phrase", "\\Q1\\E+", "v\\Q1\\E+", "E", "vE"},
      {"a phrase ending in punctuation needs no word after it", "ok!", "say ok!", "yes", "say yes"},
      {"a phrase ending in punctuation before a letter", "ok!", "ok!x", "yes", "yesx"},
      {"non-ASCII case", "ÉLAN", "un élan", "drive", "un drive"},
      {"Greek case", "σοφία", "ΣΟΦΊΑ", "wisdom", "wisdom"},
      {"Cyrillic letters are word characters", "дом", "домик дом", "house", "домик house"},
      {"nothing found leaves the text as it was", "absent", "text\xff", "x", "text\xff"},
      {"at the very start and end", "hi", "hi", "hello", "hello"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto regex = phrase_regex(row.phrase);
    ASSERT_TRUE(regex.ok()) << regex.message();
    EXPECT_EQ(regex->replace_all(row.text, row.replacement), row.expected);
    // found_in must be true exactly when replace_all changed the text.
    EXPECT_EQ(regex->found_in(row.text), row.text != row.expected);
  }
}

// Rows of a foreign or damaged store may hold a blank phrase. Its expression would match the empty
// text at every word boundary and put the replacement around every word; it is skipped instead.
TEST(PhraseRegex, ABlankPhraseIsRefused) {
  for (const char* phrase : {"", "   ", "\t\n", "\xe2\x80\x83"}) {
    SCOPED_TRACE(phrase);
    auto regex = phrase_regex(phrase);
    EXPECT_FALSE(regex.ok()) << regex->replace_all("hello world", "X");
  }
}

TEST(PhraseRegex, EscapesPunctuationOneByOne) {
  // Each punctuation character gets its own backslash, so "\E" inside the phrase cannot close a
  // quoted block. The start-or-boundary and boundary-or-end groups let a phrase that begins or
  // ends in punctuation match at the text's edges. Letters and blanks, including non-ASCII ones,
  // pass unescaped.
  EXPECT_EQ(phrase_pattern("a\\E.b"), "(?:\\A|\\b)a\\\\E\\.b(?:\\b|\\z)");
  EXPECT_EQ(phrase_pattern("é ü"), "(?:\\A|\\b)é ü(?:\\b|\\z)");
}

TEST(NormalizeForMatch, KeepsLettersDigitsAndSingleBlanks) {
  struct Row {
    std::string text;
    std::string expected;
  };
  // Punctuation and symbols such as "№", "—", "+", "&" and "#" become blanks that collapse into
  // one, and edge blanks are dropped. Letters such as "ß" and the number "½" stay, and a capital
  // sigma at a word's end lowers to final sigma.
  const std::vector<Row> rows = {
      {"Hello, World!", "hello world"},
      {"  my   address.\n", "my address"},
      {"Straße №5 — ½ ÉTÉ", "straße 5 ½ été"},
      {"C++ & C#", "c c"},
      {"?!", ""},
      {"ΟΔΟΣ", "οδος"},  // final sigma
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(normalize_for_match(row.text), row.expected);
  }
}

TEST(RestoreSnippets, PlaceholdersOrTheTextBeforeTheRewrite) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> snippets;
    std::string fallback;
    std::string expected;
  };
  // "[[Sn]]" is 1-based into snippets, and other text and blanks are kept as written. If the
  // rewrite lacks any placeholder, the fallback is used instead, as in "[[S1]] [[S 2]]" giving "a
  // b". A placeholder absent from the fallback too is skipped: "[[S2]] only" gives "b only".
  const std::vector<Row> rows = {
      {"all present, blanks stay", "Send  [[S1]]  now, [[S2]].", {"A St 1", "bye"}, "send  [[S1]]  now  [[S2]]",
       "Send  A St 1  now, bye."},
      {"repeated placeholder", "[[S1]] and [[S1]]", {"x"}, "", "x and x"},
      {"rewrite dropped one: the fallback is restored", "Send now.", {"A St 1"}, "send  [[S1]]  now",
       "send  A St 1  now"},
      {"second one altered", "[[S1]] [[S 2]]", {"a", "b"}, "[[S1]]  [[S2]]", "a  b"},
      {"missing from the fallback too: skipped", "x", {"a", "b"}, "[[S2]] only", "b only"},
      {"no snippets", "as is", {}, "ignored", "as is"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(restore_snippets(row.text, row.snippets, row.fallback), row.expected);
  }
  // The placeholder carries a blank on each side of the bracketed number.
  EXPECT_EQ(snippet_placeholder(12), " [[S12]] ");
}

TEST(AppCategory, FirstTableWithAHitWins) {
  struct Row {
    std::string text;
    std::string expected;
  };
  // Tables are tried in order and the first one with any hit decides. "Gmail — Slack" is therefore
  // email, though "Slack" alone is work, and text with no hit is "other".
  const std::vector<Row> rows = {
      {"Slack — general", "work"},
      {"Google Chrome ChatGPT", "ai"},
      {"Finder", "other"},
      {"Messages", "personal"},
      {"Gmail — Slack", "email"},
      {"Hotmail", "email"},
      {"firefox Google Docs", "documents"},
      {"THUNDERBIRD", "email"},
      {"", "other"},
      {"İnstagram", "other"},  // dotted capital I lowers to i + combining dot
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(app_category(row.text), row.expected);
  }
}

TEST(StyleOrDefault, CasualWhenThereIsNone) {
  // Only an absent style falls back to "casual". An empty string comes back as it is.
  EXPECT_EQ(style_or_default(std::nullopt), "casual");
  EXPECT_EQ(style_or_default(std::string("formal")), "formal");
  EXPECT_EQ(style_or_default(std::string()), "");
}

}  // namespace
}  // namespace orvale
