// The single-instance guard: the first launch listens, a later one hands over, and leftovers of an
// instance that ended do not stand in the way.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/linux/session/single_instance.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

using Role = SingleInstance::Role;

TEST(SingleInstance, ALaterLaunchHandsOverToTheFirst) {
  testing::TempDir dir;
  Runtime runtime(4, 4);
  auto first = SingleInstance::acquire(dir.path(), "app");
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_EQ(first->first, Role::first);
  std::atomic<int> shown{0};
  first->second->listen(runtime, [&] { ++shown; });

  for (int launch = 1; launch <= 2; ++launch) {
    auto later = SingleInstance::acquire(dir.path(), "app");
    ASSERT_TRUE(later.ok()) << later.message();
    EXPECT_EQ(later->first, Role::handed_over);
    EXPECT_EQ(later->second, nullptr);
    EXPECT_TRUE(testing::eventually([&] { return shown.load() == launch; }));
  }

  // Once the first has ended, the next launch is the first again.
  first->second.reset();
  auto next = SingleInstance::acquire(dir.path(), "app");
  ASSERT_TRUE(next.ok()) << next.message();
  EXPECT_EQ(next->first, Role::first);
}

TEST(SingleInstance, ASocketLeftBehindDoesNotBlockTheNextStart) {
  testing::TempDir dir;
  const auto path = dir / "app.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays, nobody listens
  auto first = SingleInstance::acquire(dir.path(), "app");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->first, Role::first);
}

TEST(SingleInstance, AnInstanceThatNeverAnswersIsAnError) {
  testing::TempDir dir;
  const int lock = open((dir / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  auto later = SingleInstance::acquire(dir.path(), "app");
  EXPECT_FALSE(later.ok());
  close(lock);
}

TEST(SingleInstance, TheLockAndSocketAreNotPassedToChildren) {
  testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), "app");
  ASSERT_TRUE(first.ok());
  // Every descriptor the guard opened is close-on-exec, so a restart by exec frees the lock.
  int open_without_cloexec = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    std::error_code ignored;
    const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.find(dir.path().string()) == std::string::npos && target.find("socket:") == std::string::npos)
      continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC) && target.find(dir.path().string()) != std::string::npos)
      ++open_without_cloexec;
  }
  EXPECT_EQ(open_without_cloexec, 0);
}

}  // namespace
}  // namespace orvale
