#pragma once
// Whole-file reads and writes. Every file the program writes whole goes through
// write_file_atomic, so a crash or a full disk never leaves a truncated file behind.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Writes `bytes` to a temporary file in the same folder (with `mode`, 0600 unless given), flushes
// it to disk and renames it over `path`. When `path` is a symbolic link, the file it finally leads
// to is the one replaced and the link stays. Temporary files that an interrupted earlier write of
// the same file left behind are removed. On failure the old file is untouched and the error names
// the step.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// Removes the temporary files beside `path` that interrupted writes of it left (those that no
// writer holds). Errors are ignored.
void remove_write_leftovers(const std::filesystem::path& path);

// Reads the whole file. Fails when it is missing or unreadable.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads a queue file or a kept recording whole, never through a link: only a regular file of at
// most `max_bytes`. The reason in words otherwise.
Result<std::string> read_stored_file(const std::filesystem::path& path,
                                     std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Whether anything has `path` as its name; a link counts as itself and is not followed. A name
// that cannot be looked at counts as taken.
bool name_taken(const std::filesystem::path& path);

// Renames `from` to `to` unless something already has that name, which is never replaced.
// 0, or the errno value of the failure (EEXIST when `to` is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes `path` (a link itself, not what it leads to); errors are ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace orvale
