#include "standins_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvale::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr std::size_t kVariableCount = 5;

// Clamped at 0 because a negative poll timeout would mean waiting forever; a deadline already
// passed gives an immediate check.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

StandinsProcess::StandinsProcess(const std::string& executable, std::vector<std::string> arguments) {
  int pipe_ends[2];
  // On failure pid_ stays -1 and variables() stays empty; dup2 makes a copy without O_CLOEXEC, so
  // only the child's stdout survives execv.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  // data() points into the by-value vector, which lives until the constructor returns, past the
  // execv in the child.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies does not leave the stand-ins running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipe_ends[1], STDOUT_FILENO);
    execv(executable.c_str(), argv.data());
    // Reached only when execv failed; _exit skips the destructors and exit handlers copied from
    // the parent.
    _exit(127);
  }
  close(pipe_ends[1]);
  output_ = pipe_ends[0];
  if (pid_ < 0) return;

  // Lines come whole only once the child has flushed them; read until every variable is there.
  const auto deadline = Clock::now() + kPatience;
  std::string text;
  while (variables_.size() < kVariableCount) {
    pollfd ready{output_, POLLIN, 0};
    // A poll timeout or error ends the wait, and a read of 0 below means the child closed stdout.
    if (poll(&ready, 1, remaining_ms(deadline)) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Only whole lines are taken; a partial tail waits in text for more bytes. Lines without '='
    // are skipped, and a repeated name keeps its later value, so "A=1\nA=2\n" counts as one name.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      const std::string line = text.substr(0, end);
      text.erase(0, end + 1);
      if (const auto equals = line.find('='); equals != std::string::npos)
        variables_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // All or nothing: fewer than five names leaves variables() empty, which callers test to detect a
  // failed start.
  if (variables_.size() < kVariableCount) variables_.clear();
}

StandinsProcess::~StandinsProcess() {
  if (pid_ > 0) stop();
  if (output_ >= 0) close(output_);
}

EnvLookup StandinsProcess::env(std::map<std::string, std::string> extra) const {
  std::map<std::string, std::string> all = std::move(extra);
  // map::insert keeps existing keys, so an `extra` entry wins over a printed variable of the same
  // name.
  all.insert(variables_.begin(), variables_.end());
  return [all = std::move(all)](const char* name) -> std::optional<std::string> {
    auto it = all.find(name);
    if (it == all.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<int> StandinsProcess::stop() {
  if (pid_ <= 0) return std::nullopt;
  const pid_t pid = pid_;
  // Cleared first, so a second stop() or the destructor returns at once instead of signalling a
  // pid that may since have been reused.
  pid_ = -1;
  // A pidfd turns "wait for the exit, at most this long" into a poll.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  kill(pid, SIGTERM);
  pollfd ready{exited, POLLIN, 0};
  // When pidfd_open failed, in_time is false and the child is sent SIGKILL without waiting.
  const bool in_time = exited >= 0 && poll(&ready, 1, remaining_ms(Clock::now() + kPatience)) == 1;
  if (exited >= 0) close(exited);
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  // The child is reaped on every path, so no zombie is left.
  waitpid(pid, &status, 0);
  // After SIGKILL the result is none even if the child had exited on its own; death by a signal
  // also gives none.
  if (!in_time) return std::nullopt;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace orvale::testing
