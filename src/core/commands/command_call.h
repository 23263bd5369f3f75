#pragma once
// The page-core contract: a page calls a command by name with a JSON object of arguments and
// gets exactly one answer, a compact JSON value or one error text.

#include <functional>
#include <memory>
#include <string>

#include "core/app/app.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

// A command's answer: compact JSON text, or the error text the page's promise rejects with.
using CommandAnswer = Result<std::string>;

// One call as the shell hands it over. `answer` must be called exactly once; it may be called
// from any thread (the shell carries the reply to its main thread).
struct CommandCall {
  std::string name;
  Json args = Json::object();
  std::function<void(CommandAnswer)> answer;
};

// Runs the command named by `call.name` when it is one of the thirty and returns true; the call
// is then answered by the command, now or when its task ends. Returns false, without answering,
// for any other name: the shell answers it with its own error.
bool dispatch_command(App& app, CommandCall call);

// The shell's command handler: passes the call to dispatch_command.
bool handle_invoke(App& app, CommandCall call);

// Stops a running microphone test (the same as the command mic_test_stop). The shell calls it
// when the main window hides.
void stop_mic_test(App& app);

}  // namespace orvale
