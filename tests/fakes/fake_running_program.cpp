/*
 * Stands in for the running program. executable() reports the configured path and, once
 * run_from_file has opened that file, its device and inode identity. restart records the path and
 * version under the mutex and notifies, so wait_for_restarts wakes, then blocks for as long as
 * restarts are held. The hook is copied under the lock and run without it, so it may call back
 * into this fake.
 */
#include "fakes/fake_running_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orvale::fakes {

FakeRunningProgram::~FakeRunningProgram() {
  // Closes the descriptor opened by run_from_file, if any.
  if (running_fd_ >= 0) ::close(running_fd_);
}

Result<ExecutableFile> FakeRunningProgram::executable() {
  std::lock_guard lock(mutex_);
  if (executable_error_) return fail(*executable_error_);
  ExecutableFile file{executable_, std::nullopt};
  struct stat info {};
  // A link count of zero means the file was unlinked while held open; running then stays empty, as
  // for a removed executable.
  if (running_fd_ >= 0 && ::fstat(running_fd_, &info) == 0 && info.st_nlink > 0)
    file.running = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return file;
}

Status FakeRunningProgram::restart(const std::filesystem::path& executable, const std::string& version) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // The hook runs before the restart is recorded, so wait_for_restarts counts this restart only
  // after the hook returns.
  if (hook) hook();
  std::unique_lock lock(mutex_);
  restarts_.push_back(executable);
  restart_versions_.push_back(version);
  // Notified before waiting, so a held restart already counts as begun.
  changed_.notify_all();
  changed_.wait(lock, [this] { return !held_; });
  // The error is read after the hold ends, so fail_restarts called during a hold still decides
  // this result.
  if (restart_error_) return fail(*restart_error_);
  return {};
}

void FakeRunningProgram::run_from_file() {
  std::lock_guard lock(mutex_);
  if (running_fd_ >= 0) ::close(running_fd_);
  // If open fails, running_fd_ stays -1 and executable() reports no running identity.
  running_fd_ = ::open(executable_.c_str(), O_RDONLY | O_CLOEXEC);
}

void FakeRunningProgram::fail_executable(std::string error) {
  std::lock_guard lock(mutex_);
  executable_error_ = std::move(error);
}

void FakeRunningProgram::fail_restarts(std::string error) {
  std::lock_guard lock(mutex_);
  restart_error_ = std::move(error);
}

void FakeRunningProgram::on_restart(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeRunningProgram::hold_restarts() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeRunningProgram::release_restarts() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

std::vector<std::filesystem::path> FakeRunningProgram::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

std::vector<std::string> FakeRunningProgram::restart_versions() const {
  std::lock_guard lock(mutex_);
  return restart_versions_;
}

bool FakeRunningProgram::wait_for_restarts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return restarts_.size() >= count; });
}

}  // namespace orvale::fakes
