#pragma once
// Puts a verified package in place of the installed executable.

#include <filesystem>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Replaces the regular file `target` by `bytes`: they are written to a new file beside it, with
// the old file's permission bits (set-id bits dropped), flushed, and renamed over it, so `target`
// is always either the old or the new program, whole. Fails, leaving `target` as it was, when
// `target` is not a regular file, when this user cannot write it or its folder, or when writing
// fails; the text names the file and the cause.
Status install_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace orvale
