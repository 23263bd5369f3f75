/*
 * Parses a version by first cutting off the build part after the first '+', then the pre-release
 * part after the first '-' in what is left, and finally reading three dot-separated numbers. For
 * example, "v1.2.3-rc.1+b-7" gives build "b-7", pre-release {"rc", "1"} and core 1.2.3. Because
 * the build part is removed first, a '-' inside it is never read as the start of a pre-release.
 * compare_versions orders by the core numbers, then by pre-release identifiers.
 */
#include "core/update/version.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace orvale {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A number without a leading zero (other than "0" itself) that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes but "01" is refused.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value above 2^64−1, such as "18446744073709551616", makes from_chars report out of range.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Consecutive separators or an empty input produce empty parts, for example "1..2" gives {"1", "",
// "2"}. The callers then refuse those empty parts.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A numeric identifier sorts before a textual one, so "1" < "alpha". Text is compared byte by
// byte, so "Beta" < "alpha".
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Numbers without leading zeros: the longer is larger, else compare as text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first pre-release identifier is joined with "-" and the rest with ".", giving "-rc.1".
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<Version> parse_version(std::string_view text) {
  const auto bad = [&] { return fail("not a version: \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  // Only one lower-case 'v' is dropped, so "V1.0.0" fails.
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);

  Version version;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!identifier_chars(part)) return bad();
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // A numeric pre-release identifier follows the same rules as the core numbers, so "rc.01" is
      // refused.
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return bad();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return bad();
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return bad();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  const bool a_release = a.prerelease.empty(), b_release = b.prerelease.empty();
  if (a_release || b_release) {
    if (a_release == b_release) return std::strong_ordering::equal;
    // A release outranks its pre-releases: 1.0.0 > 1.0.0-rc.1.
    return a_release ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list wins: "alpha" < "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace orvale
