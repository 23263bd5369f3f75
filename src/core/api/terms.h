#pragma once
// Accepting the terms of use.

#include <string>

#include "core/api/account_context.h"
#include "core/app/app_state.h"
#include "core/util/result.h"

namespace orvale {

// With a stored token, records the acceptance on the server (app/accept-terms {language,
// version}); then stores `version` as `terms_accepted` in the settings. Without a token only the
// settings change. Fails with the server's message (nothing is stored) or with the settings
// write's error text (the live settings stay as they were).
Status accept_terms(const AccountContext& ctx, AppState& state, const std::string& version,
                    const std::string& language);

}  // namespace orvale
