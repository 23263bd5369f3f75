#pragma once
// The account poller: checks the account in the background for the life of the process, tells the
// pages when the server becomes reachable or unreachable, and signs out when the server says the
// device token is no longer valid.

#include <stop_token>

#include "core/api/account_context.h"
#include "core/app/app_state.h"

namespace orvale {

// Checks app/me at once, then every 120 s while the server answers and every 20 s while it does
// not (without a token it only sleeps). Emits `online` false/true only on a change of its own flag,
// which starts true. A `signed_out` refusal deletes the token and emits `status` {signed_out, the
// server's message}. After every successful check it runs the recovery of queued recordings to
// its end (`ctx.recover_pending`). Returns only once `stop` is requested (the program never
// requests it). `state` is not used.
void poll_account(const AccountContext& ctx, AppState& state, std::stop_token stop = {});

}  // namespace orvale
