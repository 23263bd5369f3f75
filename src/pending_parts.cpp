// Stand-ins for the commands until they land: every page call is answered as unknown.
#include "core/commands/command_call.h"

namespace orvale {

bool dispatch_command(App&, CommandCall) { return false; }
bool handle_invoke(App& app, CommandCall call) { return dispatch_command(app, std::move(call)); }
void stop_mic_test(App&) {}

}  // namespace orvale
