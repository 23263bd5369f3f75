#pragma once
// The orvale-standins executable as a child process: started with its certificate file in a
// given place, read until it has printed its variables, stopped with SIGTERM.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app/data_dir.h"

namespace orvale::testing {

class StandinsProcess {
 public:
  // Starts `executable` with `arguments`; empty variables() when it printed none within 30 s.
  StandinsProcess(const std::string& executable, std::vector<std::string> arguments);
  // Stops the child if stop() was not called.
  ~StandinsProcess();
  StandinsProcess(const StandinsProcess&) = delete;
  StandinsProcess& operator=(const StandinsProcess&) = delete;

  // The NAME=value lines it printed, by name.
  const std::map<std::string, std::string>& variables() const { return variables_; }
  // The variables as the program's environment, beside `extra`.
  EnvLookup env(std::map<std::string, std::string> extra = {}) const;

  // Sends SIGTERM and waits; the exit status, or none when it did not exit normally in 30 s.
  std::optional<int> stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // the read end of the child's stdout
  std::map<std::string, std::string> variables_;
};

}  // namespace orvale::testing
