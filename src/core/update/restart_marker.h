#pragma once
// The restart marker: what a restart after an installed update tells the new program, through
// its environment, about the version it installed. A start-up check in a program that was
// restarted for another version than its own knows that the package was not what the manifest
// said, and does not install it again (which would restart for ever).

#include <optional>
#include <string>
#include <string_view>

#include "core/app/data_dir.h"

namespace orvale {

inline constexpr const char* kRestartMarkerVariable = "ORVALE_RESTARTED_FOR";

// The marker's value: "<process id> <version>". The process keeps its id across execve, while
// the programs it opens later inherit the variable under ids of their own, so only the
// restarted process itself reads it as its own.
std::string restart_marker(long process_id, std::string_view version);

// The version that the restart which started this process (id `process_id`) installed, from the
// marker in `env`; none when there is no marker, when it names another process or cannot be read.
std::optional<std::string> restarted_for(const EnvLookup& env, long process_id);

}  // namespace orvale
