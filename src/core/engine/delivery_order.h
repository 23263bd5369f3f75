#pragma once
// Texts of recordings land in the order the recordings were started. A recording takes its place
// when it starts; once its text is ready it waits for the recordings before it to reach their
// outcome (text delivered, queued, failed, cancelled, discarded), but only for a bounded time:
// past it, the ones still waiting for their service lose their place and land when they come.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace orvale {

class DeliveryOrder {
 public:
  // A place behind every place taken before.
  std::uint64_t enter();
  // Marks `place` ready and waits until no place before it holds it up: one holds it up while
  // its text is being delivered, or while it waits for its text and has not lost its place. After
  // `bound`, the places before it still waiting for their text lose their place.
  void wait_turn(std::uint64_t place, std::chrono::milliseconds bound);
  // `place` has reached its outcome; the places after it stop waiting for it.
  void leave(std::uint64_t place);
  // How many places wait in wait_turn.
  std::size_t waiting() const;

 private:
  struct Place {
    bool ready = false;  // its text is ready: it waits for its turn or is delivering
    bool late = false;   // it lost its place: nobody waits for it any more
  };
  bool held_up(std::uint64_t place) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::size_t waiting_ = 0;
  std::map<std::uint64_t, Place> open_;
};

// One recording's place in a DeliveryOrder, left on every way out. Empty for recordings that
// deliver nothing (meetings): they never wait and nobody waits for them.
class DeliveryTurn {
 public:
  DeliveryTurn() = default;
  explicit DeliveryTurn(DeliveryOrder& order) : order_(&order), place_(order.enter()) {}
  ~DeliveryTurn() { leave(); }
  DeliveryTurn(DeliveryTurn&& other) noexcept;
  DeliveryTurn& operator=(DeliveryTurn&& other) noexcept;
  DeliveryTurn(const DeliveryTurn&) = delete;
  DeliveryTurn& operator=(const DeliveryTurn&) = delete;

  // Waits for the recordings started before this one (see DeliveryOrder::wait_turn).
  void wait(std::chrono::milliseconds bound);
  // Lets the recordings after this one go on; further calls do nothing.
  void leave();

 private:
  DeliveryOrder* order_ = nullptr;
  std::uint64_t place_ = 0;
};

}  // namespace orvale
