#pragma once
// Time, injectable: the wall clock for instants, the monotonic clock for waits, and sleeps.
// Components take a Clock& so that long waits (120 s polls, 30-day retention) run in tests
// in no time.

#include <chrono>
#include <cstdint>

namespace orvale {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() = 0;
  // Monotonic time for waits, throttles and time-outs.
  virtual std::chrono::steady_clock::time_point monotonic() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real clock. Stateless; shared by the whole process.
Clock& system_clock();

// Milliseconds since the Unix epoch from the real wall clock; 0 when the clock is before 1970.
std::int64_t now_ms();

}  // namespace orvale
