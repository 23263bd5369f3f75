#pragma once
// Storing the settings from the pages.

#include "core/commands/command_answer.h"

namespace orvale {

// {settings}: registers the shortcuts again when one of the three changed, switches the login
// entry when `launch_at_login` changed, then writes settings.json and the live record.
// `tray_hint_shown` stays true once it is true. Errors: the registration's text (the previous
// shortcuts are registered again, nothing else happens) or the write's text (the previous
// shortcuts and login entry are put back).
CommandAnswer save_settings_command(App& app, const CommandArgs& args);

}  // namespace orvale
