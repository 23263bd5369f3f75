// Stand-ins for pieces that land from other branches (commands, shortcut registration, update
// check). Removed as each lands.
#include "core/commands/command_call.h"
#include "platform/linux/pending_parts.h"

namespace orvale {

bool dispatch_command(App&, CommandCall) { return false; }
bool handle_invoke(App& app, CommandCall call) { return dispatch_command(app, std::move(call)); }
void stop_mic_test(App&) {}

Status register_shortcuts(App& app, const Settings& settings) {
  if (auto cleared = app.platform.shortcuts.unregister_all(); !cleared) return cleared;
  if (auto done = app.platform.shortcuts.register_shortcut(settings.shortcut); !done)
    return fail("This shortcut cannot be used: " + done.message());
  return {};
}

void spawn_update_check(App&, bool) {}

}  // namespace orvale
