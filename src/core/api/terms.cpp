/*
 * Records a terms acceptance, on the server when a device token exists and then in the settings; a
 * server failure returns before the settings are touched.
 */
#include "core/api/terms.h"

#include "core/api/device_token.h"
#include "core/settings/settings_store.h"

namespace orvale {

Status accept_terms(const AccountContext& ctx, AppState& state, const std::string& version,
                    const std::string& language) {
  if (auto token = load_device_token(ctx.keychain)) {
    auto reply = api_call(ctx.api, HttpMethod::post, "app/accept-terms",
                          Json{{"language", language}, {"version", version}}, *token);
    if (!reply) return fail(reply.error().message);
  }
  // Editing a copy and handing it to write_settings leaves the live settings unchanged if the
  // write fails.
  Settings settings = clone_settings(state);
  settings.terms_accepted = version;
  return write_settings(state, std::move(settings));
}

}  // namespace orvale
