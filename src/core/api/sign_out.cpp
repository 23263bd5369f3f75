/*
 * Signs out: a best-effort server call with the stored token, then the token is deleted
 * regardless.
 */
#include "core/api/sign_out.h"

#include "core/api/device_token.h"

namespace orvale {

Json logout(const AccountContext& ctx) {
  if (auto token = load_device_token(ctx.keychain))
    (void)api_call(ctx.api, HttpMethod::post, "app/signout", Json::object(), *token);
  clear_device_token(ctx.keychain);
  return nullptr;
}

}  // namespace orvale
