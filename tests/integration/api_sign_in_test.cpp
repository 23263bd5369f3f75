/*
 * Covers the device sign-in and sign-out flows on an AccountRig. login posts to device/start,
 * reads a code and poll id from an object or a two-element array, opens the connect page with the
 * code percent-encoded and returns the code for display, while polling goes on in the background.
 * poll_sign_in waits 3 s before each of up to 200 attempts, stores the token and sends signed-in
 * on approval, and sends one sign-in-failed status on any other ending. logout deletes the local
 * token and returns null whatever the server says.
 */
#include <gtest/gtest.h>

#include "api_account_fixture.h"
#include "core/api/sign_in.h"
#include "core/api/sign_out.h"
#include "core/api/status_events.h"

namespace orvale {
namespace {

using testing::AccountRig;
using testing::json_reply;
using testing::StandinReply;

constexpr const char* kStart = "/api/dictation/device/start";
constexpr const char* kPoll = "/api/dictation/device/poll";

// The one status payload that each failed poll ends with.
Json sign_in_failed() { return status_payload("error", kSignInFailed); }

TEST(Login, OpensTheEncodedPageAndThePollStoresTheToken) {
  AccountRig rig;
  // The code holds &, =, / and #, so a page address built without encoding would gain extra query
  // parameters and a fragment.
  const std::string code = "WXYZ&next=https://evil.example/#x";
  rig.standin.server.on("POST", kStart, json_reply(200, {{"code", code}, {"poll", "p-9"}, {"extra", 1}}));
  rig.standin.server.once("POST", kPoll, json_reply(200, {{"status", "pending"}}));
  rig.standin.server.once("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "tok-new"}}));

  auto shown = login(rig.ctx);
  ASSERT_TRUE(shown.ok()) << shown.message();
  // The display form inserts a dash after the first four characters and leaves the rest of the
  // code as it came.
  EXPECT_EQ(*shown, "WXYZ-&next=https://evil.example/#x");  // shown as received
  // ...but in the address it can only be the value of `code`.
  EXPECT_EQ(rig.opener.opened(), std::vector<std::string>{
      "https://site.test/orvale/connect?code=WXYZ%26next%3Dhttps%3A%2F%2Fevil.example%2F%23x"});

  // The poll runs after login returns, so the test waits for its signed-in event before looking at
  // the token.
  ASSERT_TRUE(rig.events.wait_for([](const auto& e) { return e.name == "signed-in"; }));
  EXPECT_EQ(rig.events.payloads("signed-in"), std::vector<Json>{nullptr});
  EXPECT_EQ(rig.token(), "tok-new");

  auto requests = rig.standin.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // device/start goes out with an empty object and, like the polls, without Authorization.
  EXPECT_EQ(requests[0].body, "{}");
  for (const auto& r : requests) EXPECT_FALSE(r.header("Authorization"));
  for (int i : {1, 2})
    EXPECT_EQ(requests[i].body, R"({"code":"WXYZ&next=https://evil.example/#x","device":"desk-7","poll":"p-9"})");
  // Two 3 s sleeps, one before each poll: pending, then approved.
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(3))));
}

TEST(Login, AcceptsTheArrayForm) {
  AccountRig rig;
  // A two-element array is read as code then poll id, and AB is shown as AB-.
  rig.standin.server.on("POST", kStart, json_reply(200, Json::array({"AB", "p"})));
  rig.standin.server.on("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "t"}}));
  auto shown = login(rig.ctx);
  ASSERT_TRUE(shown.ok()) << shown.message();
  EXPECT_EQ(*shown, "AB-");
  EXPECT_TRUE(rig.events.wait_for([](const auto& e) { return e.name == "signed-in"; }));
}

TEST(Login, FailuresStartNoPoll) {
  struct Case {
    const char* name;
    StandinReply start;
    std::optional<std::string> opener_error;
    std::string message;
  };
  // Three elements, a missing poll id, a non-string code or an empty body all give the same
  // generic message; the server's refusal text and the opener's error are returned as they are.
  const std::vector<Case> cases = {
      {"server refuses", json_reply(503, {{"error", "Down for maintenance."}}), {}, "Down for maintenance."},
      {"array of three", json_reply(200, Json::array({"a", "b", "c"})), {}, "Unexpected server response."},
      {"poll missing", json_reply(200, {{"code", "ABCD"}}), {}, "Unexpected server response."},
      {"code not text", json_reply(200, {{"code", 1234}, {"poll", "p"}}), {}, "Unexpected server response."},
      {"empty body", StandinReply{}, {}, "Unexpected server response."},
      {"no browser", json_reply(200, {{"code", "ABCDEFGH"}, {"poll", "p"}}), "No handler for https.", "No handler for https."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.standin.server.on("POST", kStart, c.start);
    rig.standin.server.on("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "t"}}));
    rig.opener.fail_with(c.opener_error);
    {
      // A separate Runtime passed through rig.context, so the inner scope can end it before the
      // checks below.
      Runtime runtime;
      auto shown = login(rig.context(runtime));
      ASSERT_FALSE(shown.ok());
      EXPECT_EQ(shown.message(), c.message);
    }  // waits for anything login started
    // Only the start request: no failure, the browser one included, starts polling.
    EXPECT_EQ(rig.standin.server.request_count(), 1u);
    // No events either; login reports failure only through its return value.
    EXPECT_TRUE(rig.events.events().empty());
  }
}

TEST(Login, WithoutConnectionFailsWithTheNetworkMessage) {
  AccountRig rig;
  // With a closed port device/start fails, and no page is opened.
  rig.ctx.api.base_url = testing::unreachable_base_url();
  auto shown = login(rig.ctx);
  ASSERT_FALSE(shown.ok());
  EXPECT_TRUE(shown.message().starts_with("No connection to Kestrune (")) << shown.message();
  EXPECT_TRUE(rig.opener.opened().empty());
}

// pending never ends the poll by itself; after the 200th pending answer the poll stops and reports
// failure.
TEST(PollSignIn, GivesUpAfterThe200thPendingAnswer) {
  AccountRig rig;
  rig.standin.server.on("POST", kPoll, json_reply(200, {{"status", "pending"}}));
  std::vector<std::size_t> requests_at_sleep;
  // Snapshots the request count as each sleep begins.
  rig.clock.on_sleep([&](std::size_t) { requests_at_sleep.push_back(rig.standin.server.request_count()); });

  poll_sign_in(rig.ctx, "code", "poll");

  EXPECT_EQ(rig.standin.server.request_count(), 200u);
  ASSERT_EQ(requests_at_sleep.size(), 200u);
  // Each request follows its own 3 s wait; the first goes out 3 s after the start.
  for (std::size_t i = 0; i < requests_at_sleep.size(); ++i) ASSERT_EQ(requests_at_sleep[i], i);
  for (auto sleep : rig.clock.sleeps()) ASSERT_EQ(sleep, std::chrono::seconds(3));
  // Exactly one failure status, sent after the last attempt.
  EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{sign_in_failed()});
  EXPECT_TRUE(rig.events.payloads("signed-in").empty());
  EXPECT_EQ(rig.token(), std::nullopt);
}

// A dropped connection uses up an attempt and its 3 s wait but does not end the poll: two drops
// and an approval make three requests and three sleeps.
TEST(PollSignIn, NetworkErrorsKeepPolling) {
  AccountRig rig;
  StandinReply drop;
  drop.drop = true;
  rig.standin.server.once("POST", kPoll, drop);
  rig.standin.server.once("POST", kPoll, drop);
  rig.standin.server.once("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "tok"}}));

  poll_sign_in(rig.ctx, "code", "poll");

  EXPECT_EQ(rig.standin.server.request_count(), 3u);
  EXPECT_EQ(rig.clock.sleeps().size(), 3u);
  EXPECT_EQ(rig.token(), "tok");
  EXPECT_EQ(rig.events.payloads("signed-in").size(), 1u);
  EXPECT_TRUE(rig.events.payloads("status").empty());
}

// With a closed port every attempt fails in transport, so all 200 waits pass before the single
// failure status.
TEST(PollSignIn, WithoutAnyConnectionUsesAllAttempts) {
  AccountRig rig;
  rig.ctx.api.base_url = testing::unreachable_base_url();
  poll_sign_in(rig.ctx, "code", "poll");
  EXPECT_EQ(rig.clock.sleeps().size(), 200u);
  EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{sign_in_failed()});
}

// Any reply that is neither pending nor an approval with a string token ends the poll after one
// request, server errors and malformed bodies included.
TEST(PollSignIn, AnyOtherAnswerEndsItAtOnce) {
  struct Case {
    const char* name;
    StandinReply reply;
  };
  const std::vector<Case> cases = {
      {"410", json_reply(410, {{"error", "Code expired."}})},
      {"500", json_reply(500, {{"error", "Boom."}})},
      {"unknown status", json_reply(200, {{"status", "denied"}})},
      {"status not text", json_reply(200, {{"status", 1}})},
      {"approved without token", json_reply(200, {{"status", "approved"}})},
      {"approved with a numeric token", json_reply(200, {{"status", "approved"}, {"token", 42}})},
      {"not an object", json_reply(200, Json::array({"approved", "tok"}))},
      {"empty body", StandinReply{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.standin.server.on("POST", kPoll, c.reply);
    poll_sign_in(rig.ctx, "code", "poll");
    EXPECT_EQ(rig.standin.server.request_count(), 1u);
    EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{sign_in_failed()});
    EXPECT_EQ(rig.token(), std::nullopt);
  }
}

// A token that cannot be stored counts as a failed sign-in, so the page never hears signed-in
// without a saved token.
TEST(PollSignIn, KeychainWriteFailureFailsTheSignIn) {
  AccountRig rig;
  rig.keychain.set_broken(true);
  rig.standin.server.on("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "tok"}}));
  poll_sign_in(rig.ctx, "code", "poll");
  EXPECT_EQ(rig.events.payloads("status"), std::vector<Json>{sign_in_failed()});
  EXPECT_TRUE(rig.events.payloads("signed-in").empty());
}

TEST(PollSignIn, DeviceNameIsReadForEveryAttempt) {
  AccountRig rig;
  // COMPUTERNAME is set but empty and still wins over HOSTNAME, so the first poll sends an empty
  // device name.
  rig.env = {{"COMPUTERNAME", ""}, {"HOSTNAME", "ignored"}};
  rig.standin.server.once("POST", kPoll, json_reply(200, {{"status", "pending"}}));
  rig.standin.server.once("POST", kPoll, json_reply(200, {{"status", "approved"}, {"token", "t"}}));
  // The environment is emptied after the second sleep, just before the second poll, so the device
  // name falls back to linux.
  rig.clock.on_sleep([&](std::size_t n) {
    if (n == 2) rig.env = {};
  });
  poll_sign_in(rig.ctx, "c", "p");
  auto requests = rig.standin.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"code":"c","device":"","poll":"p"})");
  EXPECT_EQ(requests[1].body, R"({"code":"c","device":"linux","poll":"p"})");
}

// ---- sign-out ----

TEST(Logout, TellsTheServerAndDeletesTheToken) {
  // Whether the server accepts, refuses, fails or cannot be reached, the token is deleted and
  // logout returns null.
  struct Case {
    const char* name;
    StandinReply reply;
  };
  StandinReply drop;
  drop.drop = true;
  const std::vector<Case> cases = {
      {"accepted", json_reply(200, Json::object())},
      {"refused", json_reply(401, {{"code", "signed_out"}, {"error", "x"}})},
      {"server trouble", json_reply(500, {{"error", "x"}})},
      {"no connection", drop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.sign_in_as("tok-1");
    rig.standin.server.on("POST", "/api/dictation/app/signout", c.reply);
    EXPECT_EQ(logout(rig.ctx), Json(nullptr));
    EXPECT_EQ(rig.token(), std::nullopt);
    auto requests = rig.standin.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The sign-out post carries an empty object body and the stored token.
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  }
}

// With no token the keychain is read, the delete still runs, and nothing is sent.
TEST(Logout, WithoutTokenSendsNothing) {
  AccountRig rig;
  EXPECT_EQ(logout(rig.ctx), Json(nullptr));
  EXPECT_EQ(rig.standin.server.request_count(), 0u);
  EXPECT_EQ(rig.keychain.calls(), (std::vector<std::string>{"read", "delete"}));
}

}  // namespace
}  // namespace orvale
