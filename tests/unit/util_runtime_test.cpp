#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "core/util/channel.h"
#include "core/util/runtime.h"

namespace orvale {
namespace {

TEST(Runtime, TaskResultIsReturned) {
  Runtime rt;
  auto task = rt.spawn([] { return 6 * 7; });
  EXPECT_EQ(task.get(), 42);
}

TEST(Runtime, BlockingTasksDoNotStarveEachOther) {
  // Every task waits for all the others: only a pool that grows can finish this.
  Runtime rt(16, 16);
  constexpr int kTasks = 8;
  std::latch all_started(kTasks);
  std::vector<Task<void>> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back(rt.spawn([&] { all_started.arrive_and_wait(); }));
  for (auto& t : tasks) EXPECT_TRUE(t.wait_for(std::chrono::seconds(30)));
}

TEST(Runtime, DroppedHandleStillRuns) {
  Channel<int> done;
  {
    Runtime rt;
    (void)rt.spawn([&] { done.send(1); });
  }  // the destructor waits for queued work
  EXPECT_EQ(done.try_recv(), 1);
}

TEST(Runtime, ExceptionReachesTheWaiter) {
  Runtime rt;
  auto task = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(task.get(), std::runtime_error);
}

}  // namespace
}  // namespace orvale
