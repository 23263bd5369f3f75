// A session's detached daemons must not outlive the test: the runner would wait on its output.

#include "leftover_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace orvale::testing {
namespace {

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

TEST(LeftoverProcesses, DaemonsTwoLevelsDownAreEndedWithTheSession) {
  TempDir dir;
  const std::string pids = (dir / "pids").string();
  // A daemon that detached (its parent gone at once) and one whose parent is a daemon itself.
  const std::string script = "(setsid sleep 300 & echo $! >>\"$0\") ; (sh -c 'sleep 300 & echo $! >>\"$0\"; wait' \"$0\" &) ; "
                             "while [ $(wc -l <\"$0\") -lt 2 ]; do :; done; exit 3";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), pids.c_str(), nullptr};
  ASSERT_TRUE(adopt_orphans());
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), nullptr), 0);
  const int status = wait_then_end_leftovers(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::ifstream in(pids);
  int count = 0;
  for (pid_t daemon; in >> daemon; ++count) EXPECT_FALSE(running(daemon)) << daemon;
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace orvale::testing
