/*
 * Drives poll_account through queued server replies and checks, pass by pass, which online events
 * it sends, how long it sleeps and when it drops the token. run_poller ends a run from inside the
 * fake clock: the sleep callback gets the running sleep count and requests a stop once the wanted
 * number is reached, so each run's pass count equals its number of recorded sleeps. The sleeps
 * show the rhythm: 120 s after a pass that leaves the app online and 20 s after one that leaves it
 * offline. The flag starts out online, so only a change produces an online event.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "api_account_fixture.h"
#include "core/api/account_poller.h"
#include "core/api/status_events.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::json_reply;
using testing::StandinReply;
using Sleeps = std::vector<std::chrono::milliseconds>;

constexpr const char* kMe = "/api/dictation/app/me";

// Runs the poller until it has slept `passes` times.
void run_poller(AccountRig& rig, std::size_t passes) {
  AppState state;
  std::stop_source stop;
  // The callback runs on each fake sleep with the count so far; requesting the stop there lets
  // poll_account return right after its passes-th sleep, so 3 replies give exactly 3 sleeps.
  rig.clock.on_sleep([&](std::size_t slept) {
    if (slept >= passes) stop.request_stop();
  });
  poll_account(rig.ctx, state, stop.get_token());
}

StandinReply ok() { return json_reply(200, {{"email", "a@b.c"}}); }
StandinReply unavailable() { return json_reply(503, {{"error", "Maintenance."}}); }
// On a fresh connection (libcurl retries a request once when a kept connection turns out dead).
StandinReply dropped() {
  StandinReply r;
  // drop makes the server close the connection instead of answering, which the poller treats as no
  // connection.
  r.drop = true;
  return r;
}

// One scenario: the replies are used in order, one per pass, and the run lasts exactly as many
// passes.
struct PollCase {
  const char* name;
  std::vector<StandinReply> replies;  // one per pass
  std::vector<Json> online;           // `online` payloads expected
  // One entry per pass, the wait chosen from the flag after that pass.
  Sleeps sleeps;
};

TEST(PollAccount, OnlineFlagAndRhythm) {
  // In one event per change, the 503 flips to offline and sends false, the 502 keeps offline and
  // sends nothing, and the next 200 sends true; refusals other than a 401 signed_out, and a
  // signed_out code with status 500, never bring the flag back online.
  const std::vector<PollCase> cases = {
      {"steady success sends nothing", {ok(), ok(), ok()}, {}, {120s, 120s, 120s}},
      {"one event per change",
       {ok(), ok(), unavailable(), json_reply(502, nullptr), ok(), ok()},
       {false, true},
       {120s, 120s, 20s, 20s, 120s, 120s}},
      {"first check without connection", {dropped(), ok()}, {false, true}, {20s, 120s}},
      {"refusals leave the flag",
       {unavailable(), json_reply(404, {{"error", "x"}}), json_reply(403, {{"code", "other"}}), ok()},
       {false, true},
       {20s, 20s, 20s, 120s}},
      {"signed_out with status 500 is server trouble",
       {json_reply(500, {{"code", "signed_out"}, {"error", "x"}})},
       {false},
       {20s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.sign_in_as("tok-1");
    // once queues a reply for a single matching request, so the n-th GET gets the n-th reply.
    for (const auto& reply : c.replies) rig.standin.server.once("GET", kMe, reply);
    run_poller(rig, c.replies.size());

    EXPECT_EQ(rig.events.payloads("online"), c.online);
    EXPECT_EQ(rig.clock.sleeps(), c.sleeps);
    // No case here is a 401 signed_out, so no status event is sent and the token survives, even
    // for the signed_out code with status 500.
    EXPECT_TRUE(rig.events.payloads("status").empty());
    EXPECT_EQ(rig.token(), "tok-1");
    auto requests = rig.standin.server.requests();
    // Exactly one GET per pass, each with the bearer token and no body; a retry would show up as
    // an extra request.
    ASSERT_EQ(requests.size(), c.replies.size());
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
      EXPECT_EQ(r.body, "");
    }
  }
}

// After a 401 signed_out the token is gone, one status event carries the server's text, and the
// online flag keeps the value it had, so the waits stay at that state's interval.
TEST(PollAccount, SignedOutDeletesTheTokenAndTellsThePage) {
  struct Case {
    const char* name;
    std::vector<StandinReply> replies;
    Sleeps sleeps;  // the flag keeps its value after the sign-out
  };
  const auto signed_out = json_reply(401, {{"code", "signed_out"}, {"error", "Signed out on another device."}});
  const std::vector<Case> cases = {
      {"while online", {signed_out}, {120s, 120s, 120s}},
      {"while offline", {unavailable(), signed_out}, {20s, 20s, 20s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.sign_in_as("tok-1");
    for (const auto& reply : c.replies) rig.standin.server.once("GET", kMe, reply);
    // Three passes give the run room to go on after the sign-out, which comes on pass one when
    // online and on pass two when offline.
    run_poller(rig, 3);

    EXPECT_EQ(rig.token(), std::nullopt);
    EXPECT_EQ(rig.events.payloads("status"),
              std::vector<Json>{status_payload("signed_out", "Signed out on another device.")});
    // Without a token the later passes only sleep.
    EXPECT_EQ(rig.standin.server.request_count(), c.replies.size());
    EXPECT_EQ(rig.clock.sleeps(), c.sleeps);
  }
}

// The keychain is read again on each pass rather than once at the start, so a token stored during
// the run is picked up on the next pass.
TEST(PollAccount, AsksTheKeychainOnEveryPass) {
  AccountRig rig;
  // on, unlike once, answers every matching request, so the number of passes that send one does
  // not matter.
  rig.standin.server.on("GET", kMe, ok());
  AppState state;
  std::stop_source stop;
  rig.clock.on_sleep([&](std::size_t slept) {
    // The token appears after the second pass, as a sign-in would store it.
    if (slept == 2) rig.sign_in_as("tok-late");
    // Four sleeps: passes one and two find no token, and passes three and four send a request.
    if (slept >= 4) stop.request_stop();
  });
  poll_account(rig.ctx, state, stop.get_token());

  EXPECT_EQ(rig.standin.server.request_count(), 2u);
  EXPECT_EQ(rig.standin.server.requests().front().header("Authorization"), "Bearer tok-late");
  // The keychain log holds four reads, one per pass.
  EXPECT_EQ(rig.keychain.calls(), std::vector<std::string>(4, "read"));
  // All 120 s: with no token the flag stays online, and the two successful requests keep it there.
  EXPECT_EQ(rig.clock.sleeps(), (Sleeps{120s, 120s, 120s, 120s}));
  EXPECT_TRUE(rig.events.events().empty());
}

}  // namespace
}  // namespace orvale
