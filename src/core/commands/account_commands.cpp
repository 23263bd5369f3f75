/*
 * Turns page calls into the account flows: each command reads its arguments, calls the matching
 * flow with the app's account context and wraps the result as compact JSON or as the flow's error
 * text.
 */
#include "core/commands/account_commands.h"

#include "core/api/account_state.h"
#include "core/api/sign_in.h"
#include "core/api/sign_out.h"
#include "core/api/terms.h"

namespace orvale {

CommandAnswer get_state_command(App& app, const CommandArgs&) {
  return answer_json(get_state(app.account_context(), app.state));
}

CommandAnswer login_command(App& app, const CommandArgs&) {
  auto code = login(app.account_context());
  // A failed sign-in passes its error straight through as the answer.
  if (!code) return code.error();
  return answer_json(Json(*code));
}

CommandAnswer logout_command(App& app, const CommandArgs&) { return answer_json(logout(app.account_context())); }

CommandAnswer accept_terms_command(App& app, const CommandArgs& args) {
  auto version = args.text("version");
  if (!version) return version.error();
  auto language = args.text("language");
  if (!language) return language.error();
  if (auto accepted = accept_terms(app.account_context(), app.state, *version, *language); !accepted)
    return accepted.error();
  return answer_null();
}

}  // namespace orvale
