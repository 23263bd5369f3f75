/*
 * Checks Channel<int> delivery and shutdown: items sent before close are still received in order,
 * and recv gives nullopt only once the channel is closed and empty.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/util/channel.h"

namespace orvale {
namespace {

TEST(Channel, DeliversInOrderThenEndsAfterClose) {
  Channel<int> ch;
  EXPECT_TRUE(ch.send(1));
  EXPECT_TRUE(ch.send(2));
  ch.close();
  EXPECT_FALSE(ch.send(3)) << "a closed channel refuses new items";
  EXPECT_EQ(ch.recv(), 1);
  EXPECT_EQ(ch.recv(), 2);
  EXPECT_EQ(ch.recv(), std::nullopt);
}

TEST(Channel, RecvForReportsTimeoutItemAndClosed) {
  Channel<int> ch;
  int out = 0;
  // On an open, empty channel the one-millisecond wait ends as timeout, not as closed.
  EXPECT_EQ(ch.recv_for(std::chrono::milliseconds(1), out), Channel<int>::Wait::timeout);
  ch.send(7);
  EXPECT_EQ(ch.recv_for(std::chrono::milliseconds(1), out), Channel<int>::Wait::item);
  EXPECT_EQ(out, 7);
  ch.close();
  EXPECT_EQ(ch.recv_for(std::chrono::milliseconds(1), out), Channel<int>::Wait::closed);
}

TEST(Channel, ManyProducersLoseNothing) {
  Channel<int> ch;
  constexpr int kProducers = 4, kEach = 5000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ch.send(1);
    });
  // close runs only after every producer has joined, so the recv loop cannot end early and must
  // see all 4 × 5000 = 20000 items.
  std::thread closer([&] {
    for (auto& t : producers) t.join();
    ch.close();
  });
  long total = 0;
  while (auto item = ch.recv()) total += *item;
  closer.join();
  EXPECT_EQ(total, kProducers * kEach);
}

}  // namespace
}  // namespace orvale
