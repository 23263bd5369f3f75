#pragma once
// Signing the computer out.

#include "core/api/account_context.h"
#include "core/util/json.h"

namespace orvale {

// With a stored token, tells the server (app/signout) and ignores its answer; then deletes the
// token in every case. Never fails; answers JSON null.
Json logout(const AccountContext& ctx);

}  // namespace orvale
