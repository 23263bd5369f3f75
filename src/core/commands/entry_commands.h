#pragma once
// The pages' dictionary and snippet commands. The `kind` argument names the table: exactly
// "snippets" means `snippets`, any other text `dictionary`.

#include "core/commands/command_answer.h"

namespace orvale {

inline constexpr std::size_t kPhraseMaxBytes = 200;
inline constexpr std::size_t kReplacementMaxBytes = 5000;

// {kind}: every entry of the table, newest first, or the database's error.
CommandAnswer entries_command(App& app, const CommandArgs& args);
// {kind, entry}: stores the entry trimmed; "Invalid entry." (phrase not 1 to 200 bytes after
// trimming, or a replacement over 5000 bytes as received), "A snippet needs text." (a blank
// snippet), or the database's error (an update to a phrase another entry has).
CommandAnswer save_entry_command(App& app, const CommandArgs& args);
// {kind, id}: null or the database's error.
CommandAnswer delete_entry_command(App& app, const CommandArgs& args);

}  // namespace orvale
