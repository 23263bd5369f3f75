#pragma once
// Whole-file reads and writes. Every file the program writes whole goes through
// write_file_atomic, so a crash or a full disk never leaves a truncated file behind.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Writes `bytes` to a temporary file in the same folder (with `mode`, 0600 unless given), flushes
// it to disk and renames it over `path`. On failure the old file is untouched and the error names
// the step.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// Reads the whole file. Fails when it is missing or unreadable.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace orvale
