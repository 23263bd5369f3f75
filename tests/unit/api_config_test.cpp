/*
 * Checks how the program's configuration is built from an environment lookup, the HTTP options
 * derived from it, and the two predicates that sort an ApiError. Each test passes load_app_config
 * a lambda over a fixed map, so the real environment is never read and a name missing from the map
 * reads as unset. The table-driven tests run each case under SCOPED_TRACE, so a failure names its
 * case.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/api/api_error.h"
#include "core/api/http_client.h"
#include "core/app/config.h"
#include "core/update/minisign.h"

namespace orvale {
namespace {

TEST(AppConfig, EnvironmentOverridesTheBuiltInHosts) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    AppConfig expected;
  };
  // The loop below compares only the first five fields, so the last value of each expected config
  // is never checked here; the update key has its own test.
  const AppConfig built_in{ORVALE_DEFAULT_API_HOST, ORVALE_DEFAULT_SITE_HOST, ORVALE_DEFAULT_STT_HOST,
                           ORVALE_DEFAULT_UPDATE_HOST, "", "(checked below)"};
  const std::vector<Case> cases = {
      {"nothing set", {}, built_in},
      {"empty values are ignored", {{"ORVALE_API_HOST", ""}, {"ORVALE_CA_FILE", ""}}, built_in},
      {"all set",
       {{"ORVALE_API_HOST", "https://127.0.0.1:4431"}, {"ORVALE_SITE_HOST", "https://127.0.0.1:4432/"},
        {"ORVALE_STT_HOST", "wss://127.0.0.1:4433"}, {"ORVALE_UPDATE_HOST", "https://u.test"},
        {"ORVALE_CA_FILE", "/tmp/ca.pem"}},
       {"https://127.0.0.1:4431", "https://127.0.0.1:4432", "wss://127.0.0.1:4433", "https://u.test", "/tmp/ca.pem", "(checked below)"}},
      {"bare hosts get their scheme",
       {{"ORVALE_API_HOST", "api.test"}, {"ORVALE_STT_HOST", "stt.test:444"}},
       {"https://api.test", ORVALE_DEFAULT_SITE_HOST, "wss://stt.test:444", ORVALE_DEFAULT_UPDATE_HOST, "", "(checked below)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name that is not in the case's map reads as unset, which is how the built-in hosts are
    // reached.
    auto config = load_app_config([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(config.api_host, c.expected.api_host);
    EXPECT_EQ(config.site_host, c.expected.site_host);
    EXPECT_EQ(config.stt_host, c.expected.stt_host);
    EXPECT_EQ(config.update_host, c.expected.update_host);
    EXPECT_EQ(config.ca_file, c.expected.ca_file);
  }
}

TEST(AppConfig, BuiltInUpdateKeyIsAMinisignKeyAndTheEnvironmentOverridesIt) {
  // Builds a config where at most ORVALE_UPDATE_PUBKEY is set, to the given value.
  const auto with = [](std::optional<std::string> value) {
    return load_app_config([value](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "ORVALE_UPDATE_PUBKEY") return value;
      return std::nullopt;
    });
  };
  // The built-in key must parse as a minisign public key. An empty override falls back to it, and
  // any other text is taken as given without parsing, as "RWQkey" shows.
  const std::string built_in = with(std::nullopt).update_key;
  auto key = parse_public_key(built_in);
  EXPECT_TRUE(key.ok()) << key.message();
  EXPECT_EQ(built_in.size(), 152u);  // the Base64 text of a public-key file
  EXPECT_EQ(with("").update_key, built_in);
  EXPECT_EQ(with("RWQkey").update_key, "RWQkey");
}

// Only extra_ca_file comes from the config; the user agent and the three timeouts are fixed values
// of the program.
TEST(HttpClientOptions, TheProgramsOwnSettings) {
  AppConfig config;
  config.ca_file = "/tmp/extra.pem";
  auto options = default_http_options(config);
  EXPECT_EQ(options.user_agent, "Orvale/0.5.1");
  EXPECT_EQ(options.total_timeout, std::chrono::seconds(120));
  EXPECT_EQ(options.idle_connection_age, std::chrono::seconds(300));
  EXPECT_EQ(options.keepalive_idle, std::chrono::seconds(30));
  EXPECT_EQ(options.extra_ca_file, "/tmp/extra.pem");
}

// In these cases, is_signed_out needs the exact, case-sensitive code "signed_out" and a status
// below 500 (401 and 499 qualify, 500 does not). is_unreachable holds for the "network" code and
// for the statuses 500 and 503, even when the code is signed_out.
TEST(ApiError, CallersRule) {
  struct Case {
    ApiError error;
    bool unreachable;
    bool signed_out;
  };
  const std::vector<Case> cases = {
      {{"network", "No connection to Kestrune (x).", 0}, true, false},
      {{"signed_out", "Gone.", 401}, false, true},
      {{"signed_out", "Gone.", 499}, false, true},
      {{"signed_out", "Gone.", 500}, true, false},
      {{"Signed_out", "Gone.", 401}, false, false},
      {{"", "Request failed.", 404}, false, false},
      {{"", "Busy.", 503}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.code + " " + std::to_string(c.error.status));
    EXPECT_EQ(is_unreachable(c.error), c.unreachable);
    EXPECT_EQ(is_signed_out(c.error), c.signed_out);
  }
}

}  // namespace
}  // namespace orvale
