/*
 * Checks parse_version on accepted and refused texts, and compare_versions on pairs that must
 * order as less-than or compare equal; every pair in the precedence tables is expected to parse.
 */
#include <gtest/gtest.h>

#include "core/update/version.h"

namespace orvale {
namespace {

TEST(UpdateVersion, Reading) {
  struct Case {
    const char* text;
    std::optional<std::string> read;  // the version's text; none when refused
  };
  // The largest accepted number is 18446744073709551615, the largest 64-bit unsigned value, and
  // one more is refused. Leading zeros, empty or doubled parts, underscores, a capital V and
  // surrounding spaces are refused as well.
  const std::vector<Case> cases = {
      {"0.5.1", "0.5.1"},
      {"v0.6.0", "0.6.0"},
      {"1.2.3-rc.1", "1.2.3-rc.1"},
      {"1.2.3-rc.1+build.7", "1.2.3-rc.1+build.7"},
      {"1.2.3+20260101", "1.2.3+20260101"},
      {"1.2.3-0.alpha-2", "1.2.3-0.alpha-2"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", std::nullopt},
      {"0.6", std::nullopt},
      {"0.6.0.1", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3-rc..1", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-rc_1", std::nullopt},
      {"V1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto version = parse_version(c.text);
    // On a mismatch, the message shows the text that was read when a refusal was expected, and the
    // error when acceptance was expected.
    ASSERT_EQ(version.ok(), c.read.has_value()) << (version ? version->text() : version.message());
    if (version) {
      // text() drops the leading "v" but keeps the pre-release and build parts.
      EXPECT_EQ(version->text(), *c.read);
    }
  }
}

TEST(UpdateVersion, Precedence) {
  // Each row: a < b.
  const std::vector<std::pair<const char*, const char*>> ordered = {
      {"0.5.1", "0.6.0"},
      {"0.5.1", "0.5.2"},
      {"0.5.1", "1.0.0"},
      {"0.9.9", "0.10.0"},   // numbers, not text
      {"0.5.9", "0.5.10"},
      {"1.0.0-rc.1", "1.0.0"},  // a pre-release before its release
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric before textual
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"0.5.1", "0.5.2-rc.1"},
  };
  for (const auto& [low, high] : ordered) {
    SCOPED_TRACE(std::string(low) + " < " + high);
    const auto a = parse_version(low).value(), b = parse_version(high).value();
    EXPECT_TRUE(compare_versions(a, b) < 0);
    EXPECT_TRUE(compare_versions(b, a) > 0);
  }
  // A leading "v" and any build metadata after "+" do not change precedence.
  const std::vector<std::pair<const char*, const char*>> equal = {
      {"0.5.1", "v0.5.1"}, {"0.5.1", "0.5.1+other"}, {"1.0.0-rc.1+a", "1.0.0-rc.1+b"}};
  for (const auto& [x, y] : equal) {
    SCOPED_TRACE(std::string(x) + " == " + y);
    EXPECT_TRUE(compare_versions(parse_version(x).value(), parse_version(y).value()) == 0);
  }
}

}  // namespace
}  // namespace orvale
