#pragma once
// The start-up request: opens a connection to the maker's server before the first dictation.

#include "core/api/api_request.h"

namespace orvale {

// Sends one HEAD to "<base>/device/start" with no body and no token and drops the outcome,
// whatever it is. Blocks until the reply or the failure; run it as a detached task.
void warm_up_api(const ApiEndpoint& endpoint);

}  // namespace orvale
