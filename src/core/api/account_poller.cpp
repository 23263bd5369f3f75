/*
 * Checks the account in a loop until stop is requested. Reachability is kept in a local flag, so
 * `online` events go out only when it changes, and the queued-recording recovery runs after each
 * successful reply. Every wait goes through `ctx.clock`.
 */
#include "core/api/account_poller.h"

#include <chrono>

#include "core/api/device_token.h"
#include "core/api/status_events.h"

namespace orvale {

namespace {

constexpr std::chrono::seconds kOnlineInterval{120};
constexpr std::chrono::seconds kOfflineInterval{20};

// The recovery of queued recordings runs here, to its end, after every successful check.
void recover_pending_after_check(const AccountContext& ctx) {
  if (ctx.recover_pending) ctx.recover_pending();
}

}  // namespace

void poll_account(const AccountContext& ctx, [[maybe_unused]] AppState& state, std::stop_token stop) {
  bool online = true;
  while (!stop.stop_requested()) {
    if (auto token = load_device_token(ctx.keychain)) {
      auto reply = api_call(ctx.api, HttpMethod::get, "app/me", std::nullopt, *token);
      // Dropped right after the call, so the token is not held through the sleep that follows.
      token.reset();
      if (reply) {
        if (!online) emit_online(ctx.events, true);
        online = true;
        recover_pending_after_check(ctx);
      } else if (is_unreachable(reply.error())) {
        if (online) emit_online(ctx.events, false);
        online = false;
      } else if (is_signed_out(reply.error())) {
        clear_device_token(ctx.keychain);
        emit_status(ctx.events, "signed_out", reply.error().message);
      }
    }
    // For example, two failed checks in a row each wait 20 s, and the first success after them
    // returns to 120 s.
    ctx.clock.sleep_for(online ? kOnlineInterval : kOfflineInterval);
  }
}

}  // namespace orvale
