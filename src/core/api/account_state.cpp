/*
 * Builds the snapshot the pages read: a copy of the settings, sign-in from whether the keychain
 * holds a token, and reachability from one app/me call.
 */
#include "core/api/account_state.h"

#include "core/api/device_token.h"
#include "core/api/installer_language.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_store.h"

namespace orvale {

Json get_state(const AccountContext& ctx, AppState& state) {
  const Settings settings = clone_settings(state);
  auto token = load_device_token(ctx.keychain);
  bool online = true;
  if (token) {
    auto reply = api_call(ctx.api, HttpMethod::get, "app/me", std::nullopt, *token);
    // Only an unreachable error counts as offline, since a refusal still means the server
    // answered. Without a token no call is made and online stays true.
    online = reply.ok() || !is_unreachable(reply.error());
  }
  return Json{{"installerLanguage", installer_language(executable_path())},
              {"online", online},
              {"os", "linux"},
              {"settings", settings_to_value(settings)},
              {"signedIn", token.has_value()},
              {"version", ORVALE_VERSION}};
}

}  // namespace orvale
