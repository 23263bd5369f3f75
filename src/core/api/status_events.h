#pragma once
// The two events of the account layer: `status` {message, state}, the one way background work
// reports to the pages, and `online`, the reachability of the maker's server.

#include <string_view>

#include "core/platform/event_sink.h"
#include "core/util/json.h"

namespace orvale {

// The text of the `status` error that ends a failed device sign-in.
inline constexpr std::string_view kSignInFailed = "Sign-in was not completed. Try again.";

// {"message": message, "state": state}.
Json status_payload(std::string_view state, std::string_view message);

// Sends `status` to every window.
void emit_status(EventSink& events, std::string_view state, std::string_view message);

// Sends `online` with true or false to every window.
void emit_online(EventSink& events, bool online);

}  // namespace orvale
