// Stand-ins for pieces that land from other branches (commands, update
// check). Removed as each lands.
#include "core/commands/command_call.h"
#include "platform/linux/pending_parts.h"

namespace orvale {

bool dispatch_command(App&, CommandCall) { return false; }
bool handle_invoke(App& app, CommandCall call) { return dispatch_command(app, std::move(call)); }
void stop_mic_test(App&) {}

void spawn_update_check(App&, bool) {}

}  // namespace orvale
