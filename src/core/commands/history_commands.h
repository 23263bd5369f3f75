#pragma once
// The pages' history commands: list and search, play a kept recording, delete, clear, like and
// group rows, and the list of groups. All run on the main thread and emit nothing.

#include "core/commands/command_answer.h"

namespace orvale {

inline constexpr const char* kRecordingGone = "The recording is no longer on this computer.";
// Longest group name, in characters.
inline constexpr std::size_t kGroupMaxChars = 40;
// Longest `history` answer, in rows.
inline constexpr std::int64_t kHistoryLimit = 300;

// {query, kind?, liked?, group?}: at most 300 rows newest first, or the database's error.
CommandAnswer history_command(App& app, const CommandArgs& args);
// {id}: "data:audio/wav;base64,..." of the row's kept recording, or kRecordingGone.
CommandAnswer history_audio_command(App& app, const CommandArgs& args);
// {id}: deletes the row, then its recording (file errors ignored). Null or the database's error.
CommandAnswer delete_history_command(App& app, const CommandArgs& args);
// Deletes every row, then the recordings folder. Null or the database's error.
CommandAnswer clear_history_command(App& app, const CommandArgs& args);
// {id, liked}: null or the database's error.
CommandAnswer set_liked_command(App& app, const CommandArgs& args);
// {id, group}: stores the group trimmed and cut to 40 characters. Null or the database's error.
CommandAnswer set_group_command(App& app, const CommandArgs& args);
// Every non-empty group, the one of the newest row first; the database's error when the query
// cannot start.
CommandAnswer groups_command(App& app, const CommandArgs& args);

}  // namespace orvale
