/*
 * Routes a shell call to one of thirty fixed commands. find_command looks the name up in a
 * constant table, and the table's Runs value decides whether the command runs at once on the
 * calling thread or in a detached runtime task. Either way, run_and_answer builds the CommandArgs,
 * runs the command and hands the single answer to the call's callback, turning exceptions into
 * error text.
 */
#include <array>
#include <exception>
#include <string_view>

#include "core/commands/account_commands.h"
#include "core/commands/command_answer.h"
#include "core/commands/device_commands.h"
#include "core/commands/entry_commands.h"
#include "core/commands/history_commands.h"
#include "core/commands/queue_commands.h"
#include "core/commands/retry_commands.h"
#include "core/commands/scratchpad_commands.h"
#include "core/commands/settings_commands.h"
#include "core/commands/stats.h"

namespace orvale {

namespace {

// call runs inside dispatch_command before it returns; task runs later on the runtime.
enum class Runs { call, task };

struct Command {
  std::string_view name;
  CommandFn run;
  Runs runs;
};

// The thirty commands. Names match byte for byte: no case folding, trimming or prefixes.
constexpr std::array<Command, 30> kCommands{{
    {"get_state", get_state_command, Runs::task},
    {"save_settings", save_settings_command, Runs::call},
    {"accept_terms", accept_terms_command, Runs::task},
    {"login", login_command, Runs::task},
    {"logout", logout_command, Runs::task},
    {"stats", stats_command, Runs::call},
    {"history", history_command, Runs::call},
    {"history_audio", history_audio_command, Runs::call},
    {"retry_history", retry_history_command, Runs::task},
    {"delete_history", delete_history_command, Runs::call},
    {"clear_history", clear_history_command, Runs::call},
    {"set_liked", set_liked_command, Runs::call},
    {"groups", groups_command, Runs::call},
    {"set_group", set_group_command, Runs::call},
    {"copy_text", copy_text_command, Runs::call},
    {"summarize", summarize_command, Runs::task},
    {"meeting_start", meeting_start_command, Runs::call},
    {"meeting_stop", meeting_stop_command, Runs::call},
    {"entries", entries_command, Runs::call},
    {"save_entry", save_entry_command, Runs::call},
    {"delete_entry", delete_entry_command, Runs::call},
    {"scratchpad", scratchpad_command, Runs::call},
    {"save_scratchpad", save_scratchpad_command, Runs::call},
    {"microphones", microphones_command, Runs::call},
    {"mic_test_start", mic_test_start_command, Runs::call},
    {"mic_test_stop", mic_test_stop_command, Runs::call},
    {"pending_list", pending_list_command, Runs::call},
    {"pending_delete", pending_delete_command, Runs::call},
    {"pending_retry", pending_retry_command, Runs::call},
    {"open_url", open_url_command, Runs::call},
}};

// A linear scan over the thirty entries; an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Runs one command and answers its call exactly once, whatever happens inside.
void run_and_answer(App& app, const Command& command, CommandCall& call) {
  // This preset failure text is what the page receives when the command throws something that is
  // not a std::exception.
  CommandAnswer answer = fail("The command failed.");
  try {
    answer = command.run(app, CommandArgs(command.name, call.args));
  } catch (const std::exception& error) {
    answer = fail(std::string("The command failed: ") + error.what());
  } catch (...) {
  }
  // A call without a callback is still run, but its answer is dropped.
  if (call.answer) call.answer(std::move(answer));
}

}  // namespace

bool dispatch_command(App& app, CommandCall call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  // A task command's call is moved into the spawned closure, which also keeps a reference to app
  // and a pointer into the static table, so app must outlive every spawned task.
  if (command->runs == Runs::call) {
    run_and_answer(app, *command, call);
    return true;
  }
  // Detached: nobody waits for the task; its answer goes to the call's channel.
  (void)app.runtime.spawn([&app, command, call = std::move(call)]() mutable { run_and_answer(app, *command, call); });
  return true;
}

// Forwards unchanged; the result tells the shell whether it must answer the call itself.
bool handle_invoke(App& app, CommandCall call) { return dispatch_command(app, std::move(call)); }

}  // namespace orvale
