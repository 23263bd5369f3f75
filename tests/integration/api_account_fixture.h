#pragma once
// The account flows wired to a trusted stand-in and to fakes: keychain, browser, events, a clock
// whose sleeps return at once, and a fixed environment.

#include <map>
#include <string>

#include "api_test_server.h"
#include "core/api/account_context.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_keychain.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_url_opener.h"

namespace orvale::testing {

inline constexpr const char* kSite = "https://site.test";

struct AccountRig {
  explicit AccountRig(HttpClientOptions options = test_client_options()) : standin(std::move(options)) {}

  AccountContext context(Runtime& on) {
    return AccountContext{standin.endpoint, kSite, keychain, opener, events, clock, on,
                          [this](const char* name) -> std::optional<std::string> {
                            auto it = env.find(name);
                            if (it == env.end()) return std::nullopt;
                            return it->second;
                          },
                          {}};
  }

  void sign_in_as(const std::string& token) { keychain.put("Orvale", "device-token", token); }
  std::optional<std::string> token() const { return keychain.stored("Orvale", "device-token"); }

  TrustedStandin standin;
  fakes::FakeKeychain keychain;
  fakes::RecordingUrlOpener opener;
  fakes::RecordingEventSink events;
  fakes::FakeClock clock;
  std::map<std::string, std::string> env{{"HOSTNAME", "desk-7"}};
  // Last, so it goes first: its destructor waits for detached work that uses the fakes above.
  Runtime runtime{8, 8};
  AccountContext ctx = context(runtime);
};

}  // namespace orvale::testing
