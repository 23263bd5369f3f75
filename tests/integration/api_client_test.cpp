/*
 * Tests api_request and the HTTP client beneath it against TrustedStandin, a local TLS server
 * whose client trusts its certificate. The status rules turn each reply into a value or an
 * ApiError. Every transport problem becomes the same network error checked by
 * expect_network_error: a closed port, a certificate the client does not trust, a timeout, a
 * dropped connection or plain http. Further tests cover connection reuse, parallel requests, no
 * resending of dropped requests, redirects that are not followed, and the process-wide client
 * built once from environment variables.
 */
#include <gtest/gtest.h>

#include "api_test_server.h"
#include "core/api/api_calls.h"
#include "core/api/warm_up.h"

namespace orvale {
namespace {

using testing::json_reply;
using testing::StandinReply;
using testing::TrustedStandin;

// Builds a reply with any status, raw body and content type, for bodies json_reply cannot produce,
// such as HTML or nothing at all.
StandinReply reply(unsigned status, std::string body, std::string type = "application/json") {
  StandinReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

// Sends the app/me GET with token tok and waits for the task, so each call here completes before
// the next line.
ApiResult<Json> get_me(const ApiEndpoint& endpoint) {
  return api_request(endpoint, HttpMethod::get, "app/me", std::nullopt, "tok").get();
}

// ---- status rules ----

struct StatusCase {
  const char* name;
  StandinReply reply;
  std::optional<Json> value;       // success with this value
  std::optional<ApiError> error;   // or this failure
};

TEST(ApiRequest, StatusRules) {
  StandinReply truncated;
  // Content-Length promises 40 bytes but only 5 follow, so the body ends early.
  truncated.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"a\":";
  // Statuses below 400 succeed, 399 included, and a body that is empty, not JSON or cut short
  // reads as null instead of failing. From 400 up the failure keeps the status, takes code only
  // when it is a string, and takes error only when it is a string holding more than whitespace,
  // otherwise Request failed.
  const std::vector<StatusCase> cases = {
      {"200 with JSON", json_reply(200, {{"a", 1}}), Json{{"a", 1}}, {}},
      {"200 empty body", reply(200, ""), Json(nullptr), {}},
      {"200 not JSON", reply(200, "<html>ok</html>", "text/html"), Json(nullptr), {}},
      {"200 body cut short", truncated, Json(nullptr), {}},
      {"204", reply(204, ""), Json(nullptr), {}},
      {"399 with JSON", json_reply(399, {{"x", true}}), Json{{"x", true}}, {}},
      {"401 signed_out", json_reply(401, {{"code", "signed_out"}, {"error", "Signed out elsewhere."}}), {},
       ApiError{"signed_out", "Signed out elsewhere.", 401}},
      {"404 HTML page", reply(404, "<html><body>Not Found</body></html>", "text/html"), {},
       ApiError{"", "Request failed.", 404}},
      {"500 without code", json_reply(500, {{"error", "Server trouble."}}), {},
       ApiError{"", "Server trouble.", 500}},
      {"400 numeric error and code", json_reply(400, {{"code", 7}, {"error", 5}}), {},
       ApiError{"", "Request failed.", 400}},
      {"400 object error, string code", json_reply(400, {{"code", "bad"}, {"error", {{"a", 1}}}}), {},
       ApiError{"bad", "Request failed.", 400}},
      {"400 array body", json_reply(400, Json::array({"code", "error"})), {},
       ApiError{"", "Request failed.", 400}},
      {"503 empty", reply(503, ""), {}, ApiError{"", "Request failed.", 503}},
      {"401 empty error text", json_reply(401, {{"code", "signed_out"}, {"error", ""}}), {},
       ApiError{"signed_out", "Request failed.", 401}},
      {"500 blank error text", json_reply(500, {{"error", " \t\n"}}), {}, ApiError{"", "Request failed.", 500}},
  };
  // One server serves all cases in turn, each once reply answering that case's single request.
  TrustedStandin standin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin.server.once("GET", "/api/dictation/app/me", c.reply);
    auto result = get_me(standin.endpoint);
    if (c.value) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), *c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    }
  }
}

// ---- transport failures ----

void expect_network_error(const ApiResult<Json>& result) {
  // Transport failures all look alike to callers: code network, status 0, and the low-level reason
  // wrapped in the fixed sentence, which is_unreachable recognizes.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "network");
  EXPECT_EQ(result.error().status, 0);
  EXPECT_TRUE(result.error().message.starts_with("No connection to Kestrune (")) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with(").")) << result.error().message;
  EXPECT_TRUE(is_unreachable(result.error()));
}

TEST(ApiRequest, ClosedPortIsANetworkError) {
  TrustedStandin standin;
  // unreachable_base_url points at a closed port, so the request fails while connecting.
  ApiEndpoint endpoint{standin.client, testing::unreachable_base_url()};
  expect_network_error(get_me(endpoint));
}

TEST(ApiRequest, UntrustedCertificateIsANetworkError) {
  TrustedStandin trusted;
  // A second stand-in with a certificate of its own, which the client does not trust.
  testing::ServerStandin stranger(testing::make_test_certificate());
  // The route is ready, so only the failed certificate check can keep the request away;
  // request_count 0 shows it never got past the handshake.
  stranger.on("GET", "/api/dictation/app/me", json_reply(200, {{"ok", true}}));
  ApiEndpoint endpoint{trusted.client, stranger.origin() + "/api/dictation"};
  expect_network_error(get_me(endpoint));
  EXPECT_EQ(stranger.request_count(), 0u);
}

TEST(ApiRequest, WithoutTheExtraCertificateTheStandinIsUntrusted) {
  TrustedStandin standin;
  // A client built from test_client_options alone lacks the extra certificate TrustedStandin's own
  // client has, so the same server is rejected.
  auto plain = HttpClient::create(testing::test_client_options());
  ASSERT_TRUE(plain.ok());
  expect_network_error(get_me(ApiEndpoint{plain.value(), standin.endpoint.base_url}));
}

TEST(ApiRequest, DroppedConnectionIsANetworkError) {
  TrustedStandin standin;
  StandinReply drop;
  drop.drop = true;
  standin.server.once("GET", "/api/dictation/app/me", drop);
  expect_network_error(get_me(standin.endpoint));
}

// A kept-alive connection that the server drops after reading the request: the server may have
// acted on it, so it is never sent again, whatever the method.
TEST(ApiRequest, RequestDroppedOnAReusedConnectionIsNotSentAgain) {
  struct Case {
    const char* name;
    HttpMethod method;
    const char* path;
    std::optional<Json> body;
  };
  const Case cases[] = {
      {"POST with a body", HttpMethod::post, "app/session", Json{{"kind", "dictation"}}},
      {"POST with the empty object", HttpMethod::post, "app/signout", Json::object()},
      {"GET", HttpMethod::get, "app/me", std::nullopt},
      {"HEAD", HttpMethod::head, "device/start", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrustedStandin standin;
    // The method name as the server records it, for the routes and for checking the second
    // request.
    const std::string method = c.method == HttpMethod::post ? "POST" : c.method == HttpMethod::get ? "GET" : "HEAD";
    const std::string path = std::string("/api/dictation/") + c.path;
    // The warm GET opens the kept-alive connection that the tested request then reuses.
    standin.server.on("GET", "/api/dictation/warm", json_reply(200, {{"ok", true}}));
    StandinReply drop;
    drop.drop = true;
    // once drops the first matching request; a resend would meet the on route behind it and
    // succeed, making a third request and a successful result.
    standin.server.once(method, path, drop);
    standin.server.on(method, path, json_reply(200, {{"again", true}}));

    ASSERT_TRUE(api_request(standin.endpoint, HttpMethod::get, "warm", std::nullopt, "tok").get().ok());
    auto result = api_request(standin.endpoint, c.method, c.path, c.body, "tok").get();
    expect_network_error(result);

    auto requests = standin.server.requests();
    ASSERT_EQ(requests.size(), 2u) << "the dropped request went out again";
    EXPECT_EQ(requests[1].method, method);
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "dropped on the reused connection";
  }
}

TEST(ApiRequest, NoReplyWithinTheTimeLimitIsANetworkError) {
  auto options = testing::test_client_options();
  // 300 ms against a 30 s delay, so the limit ends the request long before the reply.
  options.total_timeout = std::chrono::milliseconds(300);
  TrustedStandin standin(options);
  StandinReply slow = json_reply(200, {{"late", true}});
  slow.delay = std::chrono::seconds(30);
  standin.server.once("GET", "/api/dictation/app/me", slow);
  auto result = get_me(standin.endpoint);
  expect_network_error(result);
  // The reason in the parentheses names the timeout.
  EXPECT_NE(result.error().message.find("timed out"), std::string::npos) << result.error().message;
}

TEST(ApiRequest, PlainHttpIsNeverSpoken) {
  TrustedStandin standin;
  // Same port with the http scheme: the request fails as a network error and the TLS server
  // records nothing.
  ApiEndpoint endpoint{standin.client, "http://127.0.0.1:" + std::to_string(standin.server.port()) + "/api/dictation"};
  expect_network_error(get_me(endpoint));
  EXPECT_EQ(standin.server.request_count(), 0u);
}

TEST(ApiRequest, RedirectIsNotFollowed) {
  TrustedStandin standin;
  // This server shares the trusted certificate, so a followed redirect would succeed; only not
  // following it keeps the token away.
  testing::ServerStandin elsewhere(standin.certificate);
  elsewhere.on("GET", "/steal", json_reply(200, {{"stolen", true}}));
  StandinReply redirect;
  redirect.raw = "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.origin() +
                 "/steal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  standin.server.once("GET", "/api/dictation/app/me", redirect);

  auto result = get_me(standin.endpoint);
  // 302 falls in the success range, and its empty body reads as null.
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), Json(nullptr));
  EXPECT_EQ(elsewhere.request_count(), 0u);  // the token never travels on
}

TEST(HttpClient, UnreadableExtraCertificateFailsToBuild) {
  testing::TempDir dir;
  auto options = testing::test_client_options();
  // A missing file and a file that is not a certificate both make create fail.
  options.extra_ca_file = (dir / "missing.pem").string();
  EXPECT_FALSE(HttpClient::create(options).ok());
  ASSERT_TRUE(write_file_atomic(dir / "junk.pem", "not a certificate").ok());
  options.extra_ca_file = (dir / "junk.pem").string();
  EXPECT_FALSE(HttpClient::create(options).ok());
}

// ---- connections ----

TEST(ApiRequest, ConnectionIsReusedAcrossCalls) {
  TrustedStandin standin;
  standin.server.on("GET", "/api/dictation/app/me", json_reply(200, {{"ok", true}}));
  standin.server.on("POST", "/api/dictation/app/session/end", json_reply(200, Json::object()));
  standin.server.on("HEAD", "/api/dictation/device/start", reply(405, ""));

  // warm_up_api sends a HEAD to device/start; the 405 still leaves the connection open for the
  // four calls after it.
  warm_up_api(standin.endpoint);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(get_me(standin.endpoint).ok());
  ASSERT_TRUE(api_session_end(standin.endpoint, "tok", "s", 1.0).get().ok());

  // Five requests in all, the HEAD, three GETs and the session end, over a single accepted
  // connection.
  EXPECT_EQ(standin.server.request_count(), 5u);
  EXPECT_EQ(standin.server.connections_accepted(), 1u);
}

TEST(ApiRequest, SeveralRequestsRunAtOnce) {
  TrustedStandin standin;
  StandinReply held = json_reply(200, {{"ok", true}});
  // held makes the server keep each reply until release is called.
  held.held = true;
  standin.server.on("GET", "/api/dictation/app/me", held);

  std::vector<Task<ApiResult<Json>>> tasks;
  for (int i = 0; i < 4; ++i)
    tasks.push_back(api_request(standin.endpoint, HttpMethod::get, "app/me", std::nullopt, "tok"));
  // All four reach the server before any of them is answered.
  ASSERT_TRUE(standin.server.wait_for_requests(4));
  // Released only once all four are waiting, so each must have had its own connection to be in
  // flight.
  standin.server.release();
  for (auto& task : tasks) EXPECT_TRUE(task.get().ok());
  // Requests in flight together each hold a connection of their own...
  EXPECT_EQ(standin.server.connections_accepted(), 4u);
  // ...which later calls reuse.
  ASSERT_TRUE(get_me(standin.endpoint).ok());
  // The fifth call reuses one of the four idle connections instead of opening another.
  EXPECT_EQ(standin.server.connections_accepted(), 4u);
}

// ---- the process-wide client ----

// The program's own client and base address follow ORVALE_API_HOST and ORVALE_CA_FILE. This must be
// the first use of the process-wide client in this process (ctest runs each test on its own).
TEST(ProcessClient, FollowsTheConfiguration) {
  TrustedStandin standin;
  standin.server.on("GET", "/api/dictation/app/me", json_reply(200, {{"ok", true}}));
  ::setenv("ORVALE_API_HOST", standin.server.origin().c_str(), 1);
  ::setenv("ORVALE_CA_FILE", (standin.dir / "ca.pem").c_str(), 1);

  // api_base_url appends /api/dictation to the configured host.
  EXPECT_EQ(api_base_url(), standin.server.origin() + "/api/dictation");
  // The process-wide client behind default_api_endpoint trusts the ca.pem named by ORVALE_CA_FILE,
  // so this request to the TrustedStandin server succeeds.
  auto result = api_request(default_api_endpoint(), HttpMethod::get, "app/me", std::nullopt, "tok").get();
  EXPECT_TRUE(result.ok()) << result.error().message;
  // The same client comes back both times, built at first use from the variables set above.
  EXPECT_EQ(http_client(), http_client());  // built once

  ::unsetenv("ORVALE_API_HOST");
  ::unsetenv("ORVALE_CA_FILE");
}

// The threadsafe style runs the death statement in a freshly started copy of the test binary, so
// the process-wide client there has not been built and reads the bad ORVALE_CA_FILE; the failed
// build must end the process with a message starting http client: .
TEST(ProcessClientDeathTest, StopsTheProgramWhenItCannotBeBuilt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::setenv("ORVALE_CA_FILE", "/nonexistent/ca.pem", 1);
        (void)http_client();
      },
      "^http client: ");
}

}  // namespace
}  // namespace orvale
