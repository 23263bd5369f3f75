#pragma once
// The whole state the main window reads: sign-in, settings, reachability of the server, version,
// the installer's language and the operating system.

#include "core/api/account_context.h"
#include "core/app/app_state.h"
#include "core/util/json.h"

namespace orvale {

// {installerLanguage, online, os "linux", settings, signedIn, version}, keys in that (alphabetical)
// order. `online` is true without a token; with one, app/me decides: any answer below 500 counts
// as online (a signed_out refusal too: this never signs out), no connection or 500 and above as
// offline. Never fails; waits for app/me, up to the client's time limit.
Json get_state(const AccountContext& ctx, AppState& state);

}  // namespace orvale
