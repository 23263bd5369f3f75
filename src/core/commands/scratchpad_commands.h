#pragma once
// The scratchpad: scratchpad.md in the data directory, read and written whole.

#include "core/commands/command_answer.h"

namespace orvale {

inline constexpr const char* kScratchpadFileName = "scratchpad.md";

// The scratchpad's text; "" when the file does not exist. A file that exists but cannot be read,
// or is not UTF-8 text, is an error, so that the page never saves over text it could not show.
CommandAnswer scratchpad_command(App& app, const CommandArgs& args);
// {text}: writes the file whole. Null or the file system's error text.
CommandAnswer save_scratchpad_command(App& app, const CommandArgs& args);

}  // namespace orvale
