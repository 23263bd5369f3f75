#pragma once
// Puts a verified package in place of the installed executable.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/platform/running_program.h"
#include "core/util/result.h"

namespace orvale {

// The identity (device and inode) of the file `info` describes.
FileIdentity identity_of(const struct stat& info);

// A package on its way to replace the executable `target`: a temporary file beside it that is
// filled piece by piece, checked where it lies and then renamed over `target`, so `target` is
// always either the old or the new program, whole. The file is removed unless it was installed.
class StagedExecutable {
 public:
  // Checks that `target.path` names (itself, not through a link) a regular file that is the
  // running program: the file `target.running` names, or, once that one has no name any more, an
  // executable file of this user's. The file and its folder must be writable. Then creates the
  // empty temporary file beside it, after removing those that interrupted earlier writes left
  // there. Fails with a text that names the file and the cause; nothing is written then.
  static Result<StagedExecutable> create(const ExecutableFile& target);

  StagedExecutable(StagedExecutable&& other) noexcept;
  StagedExecutable& operator=(StagedExecutable&&) = delete;
  StagedExecutable(const StagedExecutable&) = delete;
  StagedExecutable& operator=(const StagedExecutable&) = delete;
  ~StagedExecutable();

  // Appends `bytes` to the file. Fails with the system's text.
  Status append(std::string_view bytes);

  // Runs `check` over everything appended, mapped from the file rather than read into memory,
  // and returns its result (or the failure to map the file).
  Status check(const std::function<Status(std::string_view)>& check) const;

  // Checks that the file is an ELF executable for this machine and that `target` is still the
  // file that create() accepted, gives the file the target's permission bits (set-id bits
  // dropped), flushes it and renames it over the target. Fails, leaving the target as it was,
  // with the step that failed.
  Status install();

 private:
  StagedExecutable(std::filesystem::path target, FileIdentity accepted, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), accepted_(accepted), temporary_(std::move(temporary)), fd_(fd) {}

  std::filesystem::path target_;
  FileIdentity accepted_;  // the file at target_ when it was accepted
  std::filesystem::path temporary_;
  int fd_ = -1;  // -1 once moved from or installed
  std::uint64_t size_ = 0;
};

// Replaces the running program's file `target` by `bytes` through a StagedExecutable. Fails,
// leaving `target` as it was, as StagedExecutable::create and install do.
Status install_executable(const ExecutableFile& target, std::string_view bytes);

}  // namespace orvale
