#pragma once
// The running program on Linux: its executable from /proc/self/exe, its restart by execve.

#include <string>
#include <vector>

#include "core/platform/running_program.h"

namespace orvale {

class PosixProgram final : public RunningProgram {
 public:
  // `arguments` is the process's argument list, argv[0] first; when empty it is read from
  // /proc/self/cmdline at the restart.
  explicit PosixProgram(std::vector<std::string> arguments = {}) : arguments_(std::move(arguments)) {}

  // The path from /proc/self/exe (" (deleted)" dropped once the file was replaced), and that
  // file's identity while it still has a name.
  Result<ExecutableFile> executable() override;
  // Marks every descriptor above the standard three close-on-exec, so nothing this process opened
  // leaks into the new program, then execs with this process's environment and the restart
  // marker for `version` (in place of any marker the environment held); this process's own
  // environment is left as it is.
  Status restart(const std::filesystem::path& executable, const std::string& version) override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace orvale
