#pragma once
// The pages' offline-queue commands.

#include <string_view>

#include "core/commands/command_answer.h"

namespace orvale {

// Every readable queued recording's Meta, oldest first. Never fails.
CommandAnswer pending_list_command(App& app, const CommandArgs& args);
// {id}: deletes the queued recording; an empty id, or one holding a path separator or "..",
// deletes nothing. Null in every case.
CommandAnswer pending_delete_command(App& app, const CommandArgs& args);
// Starts the recovery of queued recordings as a detached task and answers null at once.
CommandAnswer pending_retry_command(App& app, const CommandArgs& args);

// True when `id` can name files inside the queue folder and nowhere else.
bool is_plain_pending_id(std::string_view id);

}  // namespace orvale
