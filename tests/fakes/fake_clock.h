#pragma once
// A clock that only moves when told to: sleeps advance it at once and are recorded, so loops
// that wait minutes run instantly and tests can assert on the waits.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/util/clock.h"

namespace orvale::fakes {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 1'700'000'000'000) : wall_ms_(start_ms) {}

  std::int64_t now_ms() override;
  std::chrono::steady_clock::time_point monotonic() override;
  // Records the sleep, advances both clocks by it, then runs the on-sleep hook (outside the lock).
  void sleep_for(std::chrono::milliseconds duration) override;

  void advance(std::chrono::milliseconds duration);
  std::vector<std::chrono::milliseconds> sleeps() const;
  // Called after every sleep with the count of sleeps so far; lets a test stop a loop.
  void on_sleep(std::function<void(std::size_t)> hook);

 private:
  mutable std::mutex mutex_;
  std::int64_t wall_ms_;
  std::chrono::steady_clock::time_point mono_{std::chrono::hours(1000)};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::size_t)> hook_;
};

}  // namespace orvale::fakes
