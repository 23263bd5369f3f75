/*
 * Keeps a wall time in milliseconds and a monotonic point, both moved together under one mutex.
 * sleep_for copies the hook and the sleep count under the lock and calls the hook after releasing
 * it. The hook may therefore call advance, sleeps or on_sleep without deadlock.
 */
#include "fakes/fake_clock.h"

namespace orvale::fakes {

std::int64_t FakeClock::now_ms() {
  std::lock_guard lock(mutex_);
  return wall_ms_;
}

std::chrono::steady_clock::time_point FakeClock::monotonic() {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::sleep_for(std::chrono::milliseconds duration) {
  std::function<void(std::size_t)> hook;
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    // Both clocks move by the same amount, so each sleep shows in now_ms() and monotonic().
    wall_ms_ += duration.count();
    mono_ += duration;
    hook = hook_;
    count = sleeps_.size();
  }
  if (hook) hook(count);
}

void FakeClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  wall_ms_ += duration.count();
  mono_ += duration;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void FakeClock::on_sleep(std::function<void(std::size_t)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace orvale::fakes
