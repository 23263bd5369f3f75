#pragma once
// Declarations of pieces that land from other branches; src/pending_parts.cpp holds stand-ins
// until they do.

#include "core/app/app.h"
#include "core/settings/settings.h"
#include "core/util/result.h"

namespace orvale {

// Starts the update check as a detached task.
void spawn_update_check(App& app, bool user_initiated);

}  // namespace orvale
