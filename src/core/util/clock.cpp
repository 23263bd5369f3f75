#include "core/util/clock.h"

#include <algorithm>
#include <thread>

namespace orvale {

namespace {
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override { return orvale::now_ms(); }
  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  // A clock set before 1970 counts as the epoch itself, so ids never turn negative.
  return std::max<std::int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(), 0);
}

}  // namespace orvale
