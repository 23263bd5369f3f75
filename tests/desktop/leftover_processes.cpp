#include "leftover_processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvale::testing {

namespace {

// Children of this process as /proc lists them (the parent is the field after the parenthesised
// name, which may itself hold spaces and parentheses).
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

}  // namespace

bool adopt_orphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

int wait_then_end_leftovers(pid_t pid) {
  int status = 0;
  pid_t waited;
  do waited = waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  // Killing one leftover may orphan its own children onto us: go on until none is left.
  for (int round = 0; round < 50; ++round) {
    const auto left = children();
    if (left.empty()) break;
    for (pid_t child : left) kill(child, SIGKILL);
    for (pid_t child : left) waitpid(child, nullptr, 0);
  }
  return waited == pid ? status : -1;
}

}  // namespace orvale::testing
