#pragma once
// The running program as its self-update sees it: where its executable is installed, and the
// restart that replaces this process by the installed executable.

#include <filesystem>

#include "core/util/result.h"

namespace orvale {

class RunningProgram {
 public:
  virtual ~RunningProgram() = default;
  // The path of this process's executable file. An error text when it cannot be found.
  virtual Result<std::filesystem::path> executable() = 0;
  // Replaces this process by `executable`, run with this process's own arguments and
  // environment. Returns only when that failed, with the cause.
  virtual Status restart(const std::filesystem::path& executable) = 0;
};

}  // namespace orvale
