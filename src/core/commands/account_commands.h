#pragma once
// The account commands of the pages, over the account flows.

#include "core/commands/command_answer.h"

namespace orvale {

// The state object of the main window.
CommandAnswer get_state_command(App& app, const CommandArgs& args);
// Starts the device sign-in; the display code, or the sign-in's error.
CommandAnswer login_command(App& app, const CommandArgs& args);
// Signs the computer out; always null.
CommandAnswer logout_command(App& app, const CommandArgs& args);
// {version, language}: records the acceptance of the terms; null or the error text.
CommandAnswer accept_terms_command(App& app, const CommandArgs& args);

}  // namespace orvale
