#pragma once
// Release versions as the update manifest gives them: "MAJOR.MINOR.PATCH" with an optional
// "-pre.release" and "+build" part, an optional leading "v".

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace orvale {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by comparisons

  // "1.2.3-rc.1+build", without the leading "v".
  std::string text() const;
};

// Reads a version. Fails on anything else: missing parts, leading zeros in numbers, numbers
// beyond 64 bits, empty or non-alphanumeric identifiers, white space.
Result<Version> parse_version(std::string_view text);

// Release precedence: numbers first, then a pre-release sorts before its release, and
// pre-release identifiers compare one by one (numeric ones as numbers and before textual ones,
// a shorter list first when all before are equal). Build metadata does not count.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace orvale
