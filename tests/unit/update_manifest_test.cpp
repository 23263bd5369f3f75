/*
 * Checks that parse_manifest reads an update description for this platform. It takes the url and
 * signature from the linux-x86_64 entry when there is one and from the top level otherwise. It
 * refuses anything incomplete or not a JSON object.
 */
#include <gtest/gtest.h>

#include "core/update/manifest.h"

namespace orvale {
namespace {

TEST(UpdateManifest, Reading) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::pair<std::string, std::string>> package;  // url and signature; none: refused
    // The expected version text. A leading v in the manifest is dropped, so every accepted case
    // reads 0.6.0.
    const char* version = "0.6.0";
  };
  // The packages an accepted case must yield: the linux-x86_64 entry or the top-level fields.
  const std::pair<std::string, std::string> linux_pkg{"https://u.test/linux", "SIG-L"};
  const std::pair<std::string, std::string> top_pkg{"https://u.test/any", "SIG-T"};
  // A platform entry that exists but lacks a signature is refused outright instead of falling back
  // to the top level. An empty signature, a number where a string belongs and an unreadable
  // version are refused too.
  const std::vector<Case> cases = {
      {"platform entry",
       R"({"version":"0.6.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{
           "darwin-x86_64":{"url":"https://u.test/mac","signature":"SIG-M"},
           "linux-x86_64":{"url":"https://u.test/linux","signature":"SIG-L"}}})",
       linux_pkg},
      {"top level", R"({"version":"0.6.0","url":"https://u.test/any","signature":"SIG-T"})", top_pkg},
      {"platform entry wins over the top level",
       R"({"version":"0.6.0","url":"https://u.test/any","signature":"SIG-T",
           "platforms":{"linux-x86_64":{"url":"https://u.test/linux","signature":"SIG-L"}}})",
       linux_pkg},
      {"no entry for this platform: the top level",
       R"({"version":"0.6.0","url":"https://u.test/any","signature":"SIG-T",
           "platforms":{"darwin-x86_64":{"url":"https://u.test/mac","signature":"SIG-M"}}})",
       top_pkg},
      {"leading v", R"({"version":"v0.6.0","url":"https://u.test/any","signature":"SIG-T"})", top_pkg},
      {"no entry for this platform and none at the top",
       R"({"version":"0.6.0","platforms":{"darwin-x86_64":{"url":"https://u.test/mac","signature":"SIG-M"}}})",
       std::nullopt},
      {"broken platform entry is not replaced by the top level",
       R"({"version":"0.6.0","url":"https://u.test/any","signature":"SIG-T",
           "platforms":{"linux-x86_64":{"url":"https://u.test/linux"}}})",
       std::nullopt},
      {"signature missing", R"({"version":"0.6.0","url":"https://u.test/any"})", std::nullopt},
      {"signature empty", R"({"version":"0.6.0","url":"https://u.test/any","signature":""})", std::nullopt},
      {"url as number", R"({"version":"0.6.0","url":5,"signature":"S"})", std::nullopt},
      {"version missing", R"({"url":"https://u.test/any","signature":"SIG-T"})", std::nullopt},
      {"version as number", R"({"version":6,"url":"https://u.test/any","signature":"SIG-T"})", std::nullopt},
      {"version unreadable", R"({"version":"six","url":"https://u.test/any","signature":"SIG-T"})", std::nullopt},
      {"array", R"([{"version":"0.6.0"}])", std::nullopt},
      {"not JSON", "<html>502 Bad Gateway</html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = parse_manifest(c.text);
    // On an unexpected result, the failure shows the url that was read or the refusal message.
    ASSERT_EQ(manifest.ok(), c.package.has_value()) << (manifest ? manifest->url : manifest.message());
    if (!manifest) continue;
    // version.text() gives the version without the leading v.
    EXPECT_EQ(manifest->version.text(), c.version);
    EXPECT_EQ(manifest->url, c.package->first);
    EXPECT_EQ(manifest->signature, c.package->second);
  }
}

}  // namespace
}  // namespace orvale
