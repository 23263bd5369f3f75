/*
 * Tests count_fixes, the number of word insertions, deletions and substitutions that turn the raw
 * text into the final text. Words are split on white space, including Unicode space and separator
 * characters but not zero-width space. They are compared after full Unicode lower-casing, and
 * ill-formed bytes are kept as bytes. Text with more than 2000 words on either side counts 0. The
 * helper words builds inputs of a chosen length.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/store/fixes.h"

namespace orvale {
namespace {

std::string words(std::size_t count, const std::string& word = "w") {
  std::string out;
  // For example, words(3) is "w0 w1 w2". The index wraps at 50, so words repeat from the fiftieth
  // on.
  for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + word + std::to_string(i % 50);
  return out;
}

TEST(CountFixes, WordEditDistance) {
  struct Case {
    const char* name;
    std::string raw, final_text;
    std::int64_t fixes;
  } cases[] = {
      {"both empty", "", "", 0},
      {"raw without words", " \n\t", "whatever the final text", 0},
      {"final without words", "one two three", "  ", 3},
      {"identical", "send the report", "send the report", 0},
      {"letter case only", "Send THE report", "send the Report", 0},
      {"spacing only", "send   the\treport\n", " send the report", 0},
      {"a word added", "send the report", "send the report today", 1},
      {"a word dropped", "send the report", "send report", 1},
      {"a word changed", "send the report", "send a report", 1},
      {"neighbours swapped", "send the report", "the send report", 2},
      {"punctuation changes a word", "send the report", "send the report.", 1},
      {"everything different", "a b c", "x y", 3},
      {"no-break space separates", "send\u00A0the\u2003report", "send the report", 0},
      {"ideographic space separates", "send\u3000report", "send report", 0},
      {"line separator separates", "send\u2028report", "send report", 0},
      {"zero-width space does not separate", "send\u200Breport", "send report", 2},
      {"accented capitals", "ÉCOLE ÜBER", "école über", 0},
      {"Greek final sigma", "ΟΔΟΣ", "οδος", 0},
      {"Greek sigma not final", "ΟΔΟΣ", "οδοσ", 1},
      {"lone capital sigma is not final", "Σ", "σ", 0},
      // Full mapping: capital I with dot lower-cases to i + combining dot (root, not Turkish).
      {"full lower-casing", "İstanbul", "i\u0307stanbul", 0},
      {"full lower-casing is not the simple one", "İstanbul", "istanbul", 1},
      {"ill-formed bytes compare as bytes", "\xff\xfe ok", "\xff\xfe OK", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_fixes(c.raw, c.final_text), c.fixes);
  }
}

TEST(CountFixes, WordBounds) {
  const std::string at_bound = words(2000);
  std::string one_changed = at_bound;
  // This turns the first word "w0" into "x0", so the two texts differ by exactly one substitution.
  one_changed.replace(0, 2, "x0");
  struct Case {
    const char* name;
    std::string raw, final_text;
    std::int64_t fixes;
  } cases[] = {
      {"2000 words each are measured", at_bound, one_changed, 1},
      {"2000 against none", at_bound, "", 2000},
      {"2001 raw words count 0", words(2001), one_changed, 0},
      {"2001 final words count 0", one_changed, words(2001), 0},
      {"trailing blanks add no word", at_bound + "   \n", one_changed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_fixes(c.raw, c.final_text), c.fixes);
  }
}

}  // namespace
}  // namespace orvale
