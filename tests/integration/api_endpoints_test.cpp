/*
 * Checks the exact wire form of each API call and how the text calls read their replies. Each case
 * runs one call against a shared TrustedStandin, takes the last recorded request, and compares its
 * method, target, full set of header names, fixed header values and body bytes. The second test
 * feeds the same replies to api_polish and api_summarize, which both reduce a success to its text
 * member and pass failures through unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "api_test_server.h"
#include "core/api/api_calls.h"
#include "core/api/warm_up.h"

namespace orvale {
namespace {

using testing::json_reply;
using testing::RecordedRequest;
using testing::TrustedStandin;

// Sorting both sides compares the header names regardless of arrival order.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct EndpointCase {
  const char* name;
  std::function<void(const ApiEndpoint&)> call;
  const char* method;
  const char* path;
  std::optional<std::string> body;  // exact bytes; none: no body
  // Whether an Authorization header is expected.
  bool token;
};

// Every request goes out with exactly the client's headers, the bearer token only where the
// endpoint takes one, and its body byte for byte (keys sorted, numbers in the server's forms).
TEST(ApiEndpoints, HeadersAndBodiesAreExact) {
  // Session end rounds the seconds up to a whole number written with .0, so 12.2 becomes 13.0 and
  // 59.01 becomes 60.0, while 0 and 60 stay as they are. device/start and the warm-up go out
  // without a token. The positional PolishRequest in the second polish case fills text, style,
  // app, dictionary, level and translate in that order, as its expected body shows.
  const std::vector<EndpointCase> cases = {
      {"device/start",
       [](const ApiEndpoint& e) {
         (void)api_request(e, HttpMethod::post, "device/start", Json::object(), std::nullopt).get();
       },
       "POST", "/api/dictation/device/start", "{}", false},
      {"app/me",
       [](const ApiEndpoint& e) { (void)api_request(e, HttpMethod::get, "app/me", std::nullopt, "tok-1").get(); },
       "GET", "/api/dictation/app/me", std::nullopt, true},
      {"app/session",
       [](const ApiEndpoint& e) {
         (void)api_request(e, HttpMethod::post, "app/session", Json{{"kind", "meeting"}}, "tok-1").get();
       },
       "POST", "/api/dictation/app/session", R"({"kind":"meeting"})", true},
      {"app/session/end 12.2 s",
       [](const ApiEndpoint& e) { (void)api_session_end(e, "tok-1", "s-1", 12.2).get(); },
       "POST", "/api/dictation/app/session/end", R"({"seconds":13.0,"sessionId":"s-1"})", true},
      {"app/session/end 0 s",
       [](const ApiEndpoint& e) { (void)api_session_end(e, "tok-1", "s-1", 0.0).get(); },
       "POST", "/api/dictation/app/session/end", R"({"seconds":0.0,"sessionId":"s-1"})", true},
      {"app/session/end 59.01 s",
       [](const ApiEndpoint& e) { (void)api_session_end(e, "tok-1", "s-1", 59.01).get(); },
       "POST", "/api/dictation/app/session/end", R"({"seconds":60.0,"sessionId":"s-1"})", true},
      {"app/session/end 60 s",
       [](const ApiEndpoint& e) { (void)api_session_end(e, "tok-1", "s-1", 60.0).get(); },
       "POST", "/api/dictation/app/session/end", R"({"seconds":60.0,"sessionId":"s-1"})", true},
      {"app/polish",
       [](const ApiEndpoint& e) {
         PolishRequest r;
         r.translate = "";
         // A quote and a newline check the JSON escaping of the text.
         r.text = "hi \"you\"\n";
         r.style = "formal";
         r.level = "medium";
         // Zoë appears unescaped in the expected body, so non-ASCII text is sent as raw UTF-8.
         r.dictionary = {"Zoë", "Kestrune"};
         r.app = "Mail";
         (void)api_polish(e, "tok-1", r).get();
       },
       "POST", "/api/dictation/app/polish",
       R"({"app":"Mail","dictionary":["Zoë","Kestrune"],"level":"medium","style":"formal","text":"hi \"you\"\n","translate":""})",
       true},
      {"app/polish without terms",
       [](const ApiEndpoint& e) { (void)api_polish(e, "tok-1", PolishRequest{"t", "casual", "", {}, "light", "de"}).get(); },
       "POST", "/api/dictation/app/polish",
       R"({"app":"","dictionary":[],"level":"light","style":"casual","text":"t","translate":"de"})", true},
      {"app/summarize",
       [](const ApiEndpoint& e) { (void)api_summarize(e, "tok-1", "Speaker 1: hello", "").get(); },
       "POST", "/api/dictation/app/summarize", R"({"language":"","transcript":"Speaker 1: hello"})", true},
      {"app/transform",
       [](const ApiEndpoint& e) {
         (void)api_request(e, HttpMethod::post, "app/transform",
                           Json{{"text", "selected"}, {"command", "shorter"}}, "tok-1").get();
       },
       "POST", "/api/dictation/app/transform", R"({"command":"shorter","text":"selected"})", true},
      {"warm-up HEAD",
       [](const ApiEndpoint& e) { warm_up_api(e); },
       "HEAD", "/api/dictation/device/start", std::nullopt, false},
  };

  TrustedStandin standin;
  // Host carries the address and the port the client connected to.
  const std::string host = "127.0.0.1:" + std::to_string(standin.server.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // once answers only this case's request, so a call that sent two requests or none fails the
    // count check.
    standin.server.once(c.method, c.path, json_reply(200, {{"text", "ok"}}));
    const std::size_t before = standin.server.request_count();
    c.call(standin.endpoint);
    auto requests = standin.server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const RecordedRequest& r = requests.back();

    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.path);
    // Only these names may appear, so any extra header the client adds fails the test.
    std::vector<std::string> names = {"accept", "host", "user-agent"};
    if (c.token) names.push_back("authorization");
    // Content-Length and Content-Type come only with a body; the GET and HEAD cases have neither.
    if (c.body) names.insert(names.end(), {"content-length", "content-type"});
    EXPECT_EQ(sorted(r.header_names()), sorted(names));
    EXPECT_EQ(r.header("Host"), host);
    EXPECT_EQ(r.header("User-Agent"), "Orvale/0.5.1");
    EXPECT_EQ(r.header("Accept"), "*/*");
    if (c.token) {
      EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    }
    if (c.body) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, *c.body);
    } else {
      EXPECT_EQ(r.body, "");
    }
  }
}

// A success yields the text member when it is a string and the empty string in every other case,
// null body included; a refusal keeps its code, message and status.
TEST(ApiCalls, TextRepliesAndFailures) {
  struct Case {
    const char* name;
    testing::StandinReply reply;
    std::optional<std::string> text;  // none: a failure
  };
  const std::vector<Case> cases = {
      {"text", json_reply(200, {{"text", "Rewritten."}, {"extra", 1}}), "Rewritten."},
      {"no text member", json_reply(200, {{"other", "x"}}), ""},
      {"text null", json_reply(200, {{"text", nullptr}}), ""},
      {"text a number", json_reply(200, {{"text", 5}}), ""},
      {"null body", json_reply(200, nullptr), ""},
      {"refusal passes through", json_reply(402, {{"code", "quota"}, {"error", "Out of minutes."}}), std::nullopt},
  };
  TrustedStandin standin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues the same reply for both paths, one request each.
    standin.server.once("POST", "/api/dictation/app/polish", c.reply);
    standin.server.once("POST", "/api/dictation/app/summarize", c.reply);
    auto polished = api_polish(standin.endpoint, "tok", PolishRequest{}).get();
    auto summary = api_summarize(standin.endpoint, "tok", "t", "en").get();
    for (const auto* result : {&polished, &summary}) {
      if (c.text) {
        ASSERT_TRUE(result->ok());
        EXPECT_EQ(result->value(), *c.text);
      } else {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), (ApiError{"quota", "Out of minutes.", 402}));
      }
    }
  }
}

}  // namespace
}  // namespace orvale
