/*
 * Runs the browser sign-in. login gets a code, opens the sign-in page and hands code and poll to a
 * detached task running poll_sign_in. That task sleeps, asks device/poll through poll_once, and
 * ends on approval, on a failure or at the attempt limit. Only poll_once stores the token and
 * emits `signed-in`, and every other ending emits one `status` error.
 */
#include "core/api/sign_in.h"

#include <chrono>

#include "core/api/device_start.h"
#include "core/api/device_token.h"
#include "core/api/status_events.h"

namespace orvale {

namespace {

// 200 attempts at 3 s each give the user about 600 s to confirm.
constexpr int kMaxAttempts = 200;
constexpr std::chrono::seconds kPollInterval{3};

enum class PollStep { again, done, failed };

PollStep poll_once(const AccountContext& ctx, const std::string& code, const std::string& poll) {
  Json body{{"code", code}, {"device", device_name(ctx.env)}, {"poll", poll}};
  auto reply = api_call(ctx.api, HttpMethod::post, "device/poll", body, std::nullopt);
  // A status of 0 is retried as a transport failure, while any HTTP error answer ends the sign-in.
  if (!reply) return reply.error().status == 0 ? PollStep::again : PollStep::failed;

  const SignInPoll read = read_sign_in_poll(reply.value());
  if (read.kind == SignInPoll::Kind::pending) return PollStep::again;
  if (read.kind == SignInPoll::Kind::failed) return PollStep::failed;
  // A token that cannot be stored counts as failure, so `signed-in` is sent only once the keychain
  // holds it.
  if (!store_device_token(ctx.keychain, read.token)) return PollStep::failed;
  ctx.events.emit("signed-in", nullptr);
  return PollStep::done;
}

}  // namespace

SignInPoll read_sign_in_poll(const Json& reply) {
  if (!reply.is_object()) return {};
  auto status = reply.find("status");
  if (status == reply.end() || !status->is_string()) return {};
  if (*status == "pending") return {SignInPoll::Kind::pending, ""};
  if (*status != "approved") return {};
  auto token = reply.find("token");
  if (token == reply.end() || !token->is_string()) return {};
  return {SignInPoll::Kind::approved, token->get<std::string>()};
}

Result<std::string> login(const AccountContext& ctx) {
  auto reply = api_call(ctx.api, HttpMethod::post, "device/start", Json::object(), std::nullopt);
  if (!reply) return fail(reply.error().message);
  auto start = read_device_start(reply.value());
  if (!start) return fail("Unexpected server response.");
  if (auto opened = ctx.url_opener.open_url(sign_in_page_url(ctx.site_url, start->code)); !opened)
    return opened.error();
  // Runs detached: nothing cancels a started sign-in but its own end.
  (void)ctx.runtime.spawn([ctx, code = start->code, poll = start->poll] { poll_sign_in(ctx, code, poll); });
  return display_code(start->code);
}

void poll_sign_in(const AccountContext& ctx, const std::string& code, const std::string& poll) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Sleeping before each request puts the first poll one interval after the page opens.
    ctx.clock.sleep_for(kPollInterval);
    switch (poll_once(ctx, code, poll)) {
      case PollStep::again:
        continue;
      case PollStep::done:
        return;
      case PollStep::failed:
        emit_status(ctx.events, "error", kSignInFailed);
        return;
    }
  }
  emit_status(ctx.events, "error", kSignInFailed);
}

}  // namespace orvale
