#pragma once
// The running program as its self-update sees it: where its executable is installed, and the
// restart that replaces this process by the installed executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/util/result.h"

namespace orvale {

// A file by device and inode, as stat reports them.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where this process's executable is installed.
struct ExecutableFile {
  std::filesystem::path path;
  // The file this process runs from, while it still has a name (none once it was removed or
  // replaced, as by an earlier update).
  std::optional<FileIdentity> running;
};

class RunningProgram {
 public:
  virtual ~RunningProgram() = default;
  // The path of this process's executable file and the identity of the file it runs from. An
  // error text when they cannot be found.
  virtual Result<ExecutableFile> executable() = 0;
  // Replaces this process by `executable`, run with this process's own arguments and
  // environment, to which the restart marker (core/update/restart_marker.h) for `version` is
  // added, so the new program knows which version it was started to be. Returns only when that
  // failed, with the cause.
  virtual Status restart(const std::filesystem::path& executable, const std::string& version) = 0;
};

}  // namespace orvale
