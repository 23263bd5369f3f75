#pragma once
// Device sign-in through the browser: the server issues a code, the user confirms it on the
// maker's site, and a background poll stores the device token once the server approves.

#include <string>

#include "core/api/account_context.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

// Asks device/start for a code, opens the sign-in page in the browser and starts poll_sign_in as
// a detached task on ctx.runtime. Returns the display code. Fails with the server's message, with
// "Unexpected server response." for an unreadable reply, or with the opener's error text (then
// no poll starts).
Result<std::string> login(const AccountContext& ctx);

// What one reply of device/poll says: wait ("pending"), the device token ("approved" with a string
// `token`), or that the sign-in failed (anything else, including a reply that is not an object).
struct SignInPoll {
  enum class Kind { pending, approved, failed };
  Kind kind = Kind::failed;
  std::string token;  // only when approved
  bool operator==(const SignInPoll&) const = default;
};
SignInPoll read_sign_in_poll(const Json& reply);

// Polls device/poll every 3 s (first request after 3 s), at most 200 times. "approved" with a
// token stores it and emits `signed-in`; "pending" and transport failures poll again; anything
// else, and the 200th unanswered attempt, emits `status` {error, "Sign-in was not completed.
// Try again."}. Blocks until it ends.
void poll_sign_in(const AccountContext& ctx, const std::string& code, const std::string& poll);

}  // namespace orvale
