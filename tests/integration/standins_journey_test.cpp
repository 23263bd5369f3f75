// The local stand-ins that scripts/run-local starts, driven by the core's own calls: sign-in,
// account, speech session, speech stream, session end and the update manifest.

#include <gtest/gtest.h>

#include "core/api/api_calls.h"
#include "core/api/device_start.h"
#include "core/api/session.h"
#include "core/api/sign_in.h"
#include "core/app/config.h"
#include "core/stt/stt_stream.h"
#include "core/update/update_check.h"
#include "core/update/version.h"
#include "fakes/fake_keychain.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_url_opener.h"
#include "standins_process.h"
#include "support/flite_speech.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;


// The `status` member of a device/poll reply, "" when there is none.
std::string status_of(const Json& reply) {
  return reply.is_object() && reply.contains("status") && reply["status"].is_string()
             ? reply["status"].get<std::string>()
             : "";
}

// A browser that loads the page it is asked to open, as a user confirming the code would.
class PageLoadingOpener final : public UrlOpener {
 public:
  explicit PageLoadingOpener(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}
  Status open_url(const std::string& url) override {
    auto reply = client_->perform(HttpRequest{HttpMethod::get, url, {}, std::nullopt});
    if (!reply) return fail(reply.message());
    if (reply->status != 200) return fail("status " + std::to_string(reply->status));
    return {};
  }

 private:
  std::shared_ptr<HttpClient> client_;
};

class StandinsJourneyTest : public ::testing::Test {
 protected:
  // Starts the stand-ins and a client that trusts them as the program would (by its variables).
  void start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"--ca-file", (dir / "ca.pem").string()});
    standins.emplace(ORVALE_STANDINS_EXE, std::move(arguments));
    ASSERT_EQ(standins->variables().size(), 5u) << "orvale-standins printed no variables";
    config = load_app_config(standins->env());
    auto made = HttpClient::create(default_http_options(config));
    ASSERT_TRUE(made) << made.message();
    client = *made;
    api = ApiEndpoint{client, config.api_host + "/api/dictation"};
  }

  AccountContext account(UrlOpener& opener) {
    return AccountContext{api, config.site_host, keychain, opener, events, system_clock(), runtime,
                          standins->env({{"HOSTNAME", "newcomer-pc"}}), {}};
  }

  std::optional<std::string> token() const { return keychain.stored("Orvale", "device-token"); }

  bool signed_in() {
    return events.wait_for([](const fakes::Event& e) { return e.name == "signed-in"; }, 30s);
  }

  // Polls as the program does until the server says `wanted`; the last reply.
  Json poll_until(const DeviceStart& start, const std::string& wanted) {
    const Json body = {{"code", start.code}, {"device", "newcomer-pc"}, {"poll", start.poll}};
    Json last;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      auto reply = api_call(api, HttpMethod::post, "device/poll", body, std::nullopt);
      if (!reply) return Json{{"error", reply.error().message}};
      last = *reply;
    } while (status_of(last) != wanted && std::chrono::steady_clock::now() < deadline);
    return last;
  }

  testing::TempDir dir;
  std::optional<testing::StandinsProcess> standins;
  AppConfig config;
  std::shared_ptr<HttpClient> client;
  ApiEndpoint api;
  fakes::FakeKeychain keychain;
  fakes::RecordingEventSink events;
  // Last, so that the detached sign-in poll has ended before the fakes go.
  Runtime runtime{8, 8};
};

TEST_F(StandinsJourneyTest, SignInSessionSpeechAndNoUpdate) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(config.api_host, config.site_host);
  EXPECT_EQ(config.stt_host.rfind("wss://127.0.0.1:", 0), 0u) << config.stt_host;

  // Sign-in: the opened page confirms the code, the poll stores the token.
  PageLoadingOpener browser(client);
  auto code = login(account(browser));
  ASSERT_TRUE(code) << code.message();
  EXPECT_EQ(code->size(), 9u) << *code;
  EXPECT_EQ((*code)[4], '-') << *code;
  ASSERT_TRUE(signed_in()) << "no signed-in event";
  const auto device_token = token();
  ASSERT_TRUE(device_token);
  ASSERT_FALSE(device_token->empty());

  // The account answers for the token.
  auto me = api_call(api, HttpMethod::get, "app/me", std::nullopt, *device_token);
  EXPECT_TRUE(me) << me.error().message;

  // A speech session, and a spoken sentence through the recognising speech stand-in.
  auto granted = api_call(api, HttpMethod::post, "app/session", Json{{"kind", "dictation"}}, *device_token);
  ASSERT_TRUE(granted) << granted.error().message;
  const auto session = read_session(*granted);
  ASSERT_TRUE(session) << granted->dump();
  EXPECT_GT(session->maxSeconds, 60u);

  auto stt_endpoint = configured_stt_endpoint(config);
  ASSERT_TRUE(stt_endpoint) << stt_endpoint.message();
  const std::string sentence = "Please send the quarterly report to the finance team.";
  const auto samples = testing::speak_with_flite(sentence, dir.path());
  auto audio = std::make_shared<AudioChannel>();
  for (std::size_t at = 0; at < samples.size(); at += 1'600)
    audio->send(AudioChunk(samples.begin() + at, samples.begin() + std::min(at + 1'600, samples.size())));
  audio->close();
  SttStreamRequest request;
  request.api_key = session->apiKey;
  request.model = session->model;
  request.languages = {"en"};
  auto stream = runtime.spawn([&, endpoint = *stt_endpoint] {
    return run_stt_stream(SttContext{endpoint, SttTimings{}, runtime, events}, request, audio);
  });
  ASSERT_TRUE(stream.wait_for(60s)) << "the speech stream did not end";
  auto heard = stream.get();
  ASSERT_TRUE(heard) << heard.message();
  EXPECT_GE(testing::words_found(sentence, *heard) * 2, testing::words_of(sentence).size()) << "heard: " << *heard;

  // Ending the session and a rewrite: accepted, and the rewrite leaves the text alone.
  auto ended = api_session_end(api, *device_token, session->sessionId, 4.2).get();
  EXPECT_TRUE(ended) << ended.error().message;
  auto polished = api_polish(api, *device_token, PolishRequest{*heard, "casual", "gedit", {}, "light", ""}).get();
  ASSERT_TRUE(polished) << polished.error().message;
  EXPECT_EQ(*polished, "");

  // The update check finds the running version the newest.
  const Updater updater{client, config.update_host + "/orvale/latest.json", MinisignPublicKey{}, UpdateLimits{}};
  const auto running = parse_version(ORVALE_VERSION);
  ASSERT_TRUE(running);
  auto offer = find_update(updater, *running);
  ASSERT_TRUE(offer) << offer.message();
  EXPECT_FALSE(offer->has_value());

  // SIGTERM ends it cleanly (the sanitizers' checks at exit included).
  EXPECT_EQ(standins->stop(), std::optional<int>(0));
}

TEST_F(StandinsJourneyTest, PollStaysPendingUntilThePageIsOpened) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto started = api_call(api, HttpMethod::post, "device/start", Json::object(), std::nullopt);
  ASSERT_TRUE(started) << started.error().message;
  const auto first = read_device_start(*started);
  ASSERT_TRUE(first) << started->dump();

  const Json body = {{"code", first->code}, {"device", "newcomer-pc"}, {"poll", first->poll}};
  auto pending = api_call(api, HttpMethod::post, "device/poll", body, std::nullopt);
  ASSERT_TRUE(pending);
  EXPECT_EQ(status_of(*pending), "pending");

  PageLoadingOpener browser(client);
  ASSERT_TRUE(browser.open_url(sign_in_page_url(config.site_host, first->code)));
  const Json approved = poll_until(*first, "approved");
  EXPECT_EQ(status_of(approved), "approved") << approved.dump();
  EXPECT_TRUE(approved.contains("token") && approved["token"].is_string()) << approved.dump();

  // The next sign-in gets a code of its own (once the stand-in has caught up with the first
  // start, which it sees only after answering it) and waits for its own confirmation.
  std::optional<DeviceStart> second;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto again = api_call(api, HttpMethod::post, "device/start", Json::object(), std::nullopt);
    ASSERT_TRUE(again);
    auto read = read_device_start(*again);
    ASSERT_TRUE(read);
    if (read->code != first->code) {
      second = std::move(read).value();
      break;
    }
  }
  ASSERT_TRUE(second) << "every new start got the first code";
  EXPECT_EQ(status_of(poll_until(*second, "pending")), "pending");
}

TEST_F(StandinsJourneyTest, ConfirmAtOnceSignsInWithoutThePage) {
  ASSERT_NO_FATAL_FAILURE(start({"--confirm-at-once"}));
  fakes::RecordingUrlOpener no_browser;
  auto code = login(account(no_browser));
  ASSERT_TRUE(code) << code.message();
  ASSERT_TRUE(signed_in()) << "no signed-in event";
  EXPECT_TRUE(token());
}

TEST_F(StandinsJourneyTest, RefusesUnknownArguments) {
  testing::StandinsProcess wrong(ORVALE_STANDINS_EXE, {"--port"});
  EXPECT_TRUE(wrong.variables().empty());
  EXPECT_EQ(wrong.stop(), std::optional<int>(2));
}

}  // namespace
}  // namespace orvale
