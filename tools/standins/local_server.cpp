#include "standins/local_server.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "core/update/manifest.h"

namespace orvale::standins {

namespace {

using namespace std::chrono_literals;
using testing::json_reply;
using testing::StandinReply;

const std::string kApi = "/api/dictation/";
const std::string kSignInPage = "/orvale/connect";

// Eight letters and digits, without the ones easily misread (0/O, 1/I).
std::string random_code() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  // sizeof counts the terminating NUL, so sizeof - 2 is the last letter: 32 characters, indices 0
  // to 31.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string code;
  for (int i = 0; i < 8; ++i) code += kAlphabet[pick(device)];
  return code;
}

// The value of `key` in the query of `target`, as sent (codes are letters and digits).
std::string query_value(const std::string& target, const std::string& key) {
  const auto query = target.find('?');
  if (query == std::string::npos) return {};
  std::size_t at = query + 1;
  // Splits on '&': for "?code=AB&x=1" and key "code", the first pair is "code=AB", which gives
  // "AB". When no '&' is left, end becomes the size and at moves past it, which ends the loop.
  while (at <= target.size()) {
    const auto end = std::min(target.find('&', at), target.size());
    const std::string pair = target.substr(at, end - at);
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    at = end + 1;
  }
  return {};
}

StandinReply page(const std::string& html) {
  StandinReply reply;
  reply.body = html;
  reply.content_type = "text/html; charset=utf-8";
  return reply;
}

}  // namespace

LocalServer::LocalServer(const testing::TestCertificate& certificate, std::string ca_file,
                         std::function<void(const std::string&)> say, bool confirm_at_once)
    : server_(certificate), ca_file_(std::move(ca_file)), say_(std::move(say)), confirm_at_once_(confirm_at_once) {
  script_static_routes();
  // The first code must be scripted before the watcher starts, because the watcher only rescripts
  // device/start after a start arrives.
  issue_next_code();
  watcher_ = std::thread([this] { watch(); });
}

LocalServer::~LocalServer() {
  // The watcher checks this flag after each wait of at most 200 ms, so join returns within about
  // that delay.
  stopping_ = true;
  watcher_.join();
}

std::string LocalServer::origin() const { return server_.origin(); }

void LocalServer::script_static_routes() {
  const Json empty = Json::object();
  server_.on("HEAD", kApi + "device/start", StandinReply{});
  server_.on("POST", kApi + "device/poll", json_reply(200, {{"status", "pending"}}));
  server_.on("GET", kApi + "app/me", json_reply(200, {{"email", "newcomer@127.0.0.1"}}));
  server_.on("POST", kApi + "app/session",
             json_reply(200, {{"sessionId", "local-session"},
                              {"apiKey", kSpeechKey},
                              {"maxSeconds", 3600},
                              {"model", "stt-rt-v3"}}));
  for (const char* path : {"app/session/end", "app/signout", "app/accept-terms"})
    server_.on("POST", kApi + path, json_reply(200, empty));
  // Nothing here rewrites, translates or summarises: an empty text leaves the dictated text as it is.
  for (const char* path : {"app/polish", "app/transform", "app/summarize"})
    server_.on("POST", kApi + path, json_reply(200, {{"text", ""}}));
  // The running version is the newest one, so its package is never fetched.
  const Json package = {{"url", origin() + "/orvale/no-package"}, {"signature", "none: never downloaded"}};
  server_.on("GET", "/orvale/latest.json",
             json_reply(200, {{"version", ORVALE_VERSION},
                              {"notes", ""},
                              {"pub_date", "2026-01-01T00:00:00Z"},
                              {"platforms", {{std::string(kUpdatePlatform), package}}}}));
  server_.on("GET", kSignInPage,
             page("<!doctype html><meta charset=utf-8><title>Orvale local sign-in</title>"
                  "<p>The local stand-in has confirmed the code in this address. "
                  "Orvale finishes signing in within a few seconds; you can close this page.</p>"));
}

void LocalServer::issue_next_code() {
  next_code_ = random_code();
  // The stand-in may answer a start with this code before the watcher has seen that start, so
  // the code counts as issued from the moment it can be sent.
  issued_.insert(next_code_);
  server_.on("POST", kApi + "device/start", json_reply(200, {{"code", next_code_}, {"poll", "poll-" + next_code_}}));
}

void LocalServer::watch() {
  std::size_t seen = 0;
  while (!stopping_) {
    // The timeout keeps the loop checking stopping_ even when no request arrives; seen counts the
    // requests already handled.
    if (!server_.wait_for_requests(seen + 1, 200ms)) continue;
    const auto requests = server_.requests();
    for (; seen < requests.size(); ++seen) handle(requests[seen]);
  }
}

void LocalServer::handle(const testing::RecordedRequest& request) {
  // Dropping the query lets the sign-in page match whatever code it carries.
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (request.method == "POST" && path == kApi + "device/poll") return;  // every 3 s: not worth a line
  say_(request.method + " " + path);

  // Rescripting device/poll makes the client's next poll return approved along with the token.
  auto approve = [&](const std::string& code) {
    server_.on("POST", kApi + "device/poll", json_reply(200, {{"status", "approved"}, {"token", kDeviceToken}}));
    say_("sign-in code " + code + " confirmed");
  };

  if (request.method == "POST" && path == kApi + "device/start") {
    // next_code_ is still the code that the scripted device/start reply carried to this request.
    const std::string code = next_code_;
    issued_.insert(code);
    // A new sign-in waits for its own confirmation.
    server_.on("POST", kApi + "device/poll", json_reply(200, {{"status", "pending"}}));
    // A fresh code goes to the following start, so no two starts share one.
    issue_next_code();
    if (confirm_at_once_) {
      approve(code);
    } else {
      const std::string page_url = origin() + kSignInPage + "?code=" + code;
      say_("sign-in code " + code + ": confirm it by opening " + page_url + " or with\n  curl --cacert '" +
           ca_file_ + "' '" + page_url + "'");
    }
  } else if (request.method == "GET" && path == kSignInPage) {
    const std::string code = query_value(request.target, "code");
    // Only codes handed out by a start are approved; an unknown or missing code approves nothing.
    if (issued_.count(code)) {
      approve(code);
    } else {
      say_("sign-in page opened for a code that was never issued");
    }
  }
}

}  // namespace orvale::standins
