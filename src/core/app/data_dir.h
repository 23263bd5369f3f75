#pragma once
// The application data directory: $XDG_DATA_HOME/com.kestrune.orvale (default
// ~/.local/share/com.kestrune.orvale), or exactly $ORVALE_DATA_DIR where that names an absolute
// path (local runs and tests). It holds history.sqlite, settings.json, scratchpad.md and the
// folders recordings/ and pending/.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kBundleId = "com.kestrune.orvale";
// Names the data directory itself; an empty or relative value is ignored.
inline constexpr const char* kDataDirVariable = "ORVALE_DATA_DIR";

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// Resolves the data directory: ORVALE_DATA_DIR (absolute) as it stands, else under XDG_DATA_HOME
// (absolute), else under HOME. Fails when none of the three is usable.
Result<std::filesystem::path> resolve_data_dir(const EnvLookup& env = process_env);

// Creates `dir` and every missing parent with mode 0700 (private: it holds voice recordings).
// Fails when a component exists but is not a directory, or cannot be created.
Status create_data_dir(const std::filesystem::path& dir);

}  // namespace orvale
