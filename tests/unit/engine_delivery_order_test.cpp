// The order of texts when the first of three recordings is stuck at its service: the two after
// it keep their own order once the wait is over, and the stuck one lands last without waiting.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/delivery_order.h"
#include "engine_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

TEST(DeliveryOrder, PlacesBehindAStuckOneKeepTheirOrderAndItLandsLast) {
  DeliveryOrder order;
  DeliveryTurn stuck(order), second(order), third(order);
  std::mutex mutex;
  std::vector<std::string> landed;
  auto land = [&](DeliveryTurn& turn, std::chrono::milliseconds bound, const char* name) {
    turn.wait(bound);
    {
      std::lock_guard lock(mutex);
      landed.push_back(name);
    }
    turn.leave();
  };

  // The second's text is ready first and waits with a long bound; the third's bound runs out
  // first, while the second still waits: the second still goes before it.
  std::thread second_text([&] { land(second, 60s, "second"); });
  ASSERT_TRUE(eventually([&] { return order.waiting() == 1; }));
  std::thread third_text([&] { land(third, 50ms, "third"); });
  third_text.join();
  second_text.join();
  EXPECT_EQ(landed, (std::vector<std::string>{"second", "third"}));

  // The stuck one lost its place: it lands at once when its text comes, after the others.
  land(stuck, 60s, "stuck");
  EXPECT_EQ(landed, (std::vector<std::string>{"second", "third", "stuck"}));
}

TEST(DeliveryOrder, AnOutcomeWithoutTextLetsTheNextGoAtOnce) {
  DeliveryOrder order;
  DeliveryTurn first(order), second(order);
  std::atomic<bool> went{false};
  std::thread second_text([&] {
    second.wait(60s);
    went = true;
  });
  ASSERT_TRUE(eventually([&] { return order.waiting() == 1; }));
  EXPECT_FALSE(went);
  first.leave();  // cancelled, offline, no words
  second_text.join();
  EXPECT_TRUE(went);
}

}  // namespace
}  // namespace orvale
