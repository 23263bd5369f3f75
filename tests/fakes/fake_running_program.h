#pragma once
// The running program of a test: its "executable" is a file the test made, and a restart is
// recorded instead of replacing the test process. A restart can be held, as a real one that
// never returns, until the test lets it go.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/running_program.h"

namespace orvale::fakes {

class FakeRunningProgram final : public RunningProgram {
 public:
  explicit FakeRunningProgram(std::filesystem::path executable) : executable_(std::move(executable)) {}
  ~FakeRunningProgram() override;

  // The set path (or the set error), with the identity of the file run_from_file() took while
  // that file still has a name, as /proc/self/exe gives it; none before run_from_file().
  Result<ExecutableFile> executable() override;
  // Records the path and version, runs the on-restart hook, waits while restarts are held, then
  // returns success, standing for the replaced process, or the error set by fail_restarts.
  Status restart(const std::filesystem::path& executable, const std::string& version) override;

  // The program now runs from the file at its path: the file is held open, as a running
  // executable is, so that it is known when it was removed or replaced.
  void run_from_file();
  void fail_executable(std::string error);
  // Restarts fail with `error`, as when the installed file cannot be started.
  void fail_restarts(std::string error);
  // Runs on the restarting thread before the restart is recorded as done.
  void on_restart(std::function<void()> hook);
  void hold_restarts();
  void release_restarts();

  std::vector<std::filesystem::path> restarts() const;
  // The version each restart was told it installed.
  std::vector<std::string> restart_versions() const;
  // Waits until `count` restarts have begun.
  bool wait_for_restarts(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::filesystem::path executable_;
  int running_fd_ = -1;
  std::optional<std::string> executable_error_;
  std::optional<std::string> restart_error_;
  std::function<void()> hook_;
  bool held_ = false;
  std::vector<std::filesystem::path> restarts_;
  std::vector<std::string> restart_versions_;
};

}  // namespace orvale::fakes
