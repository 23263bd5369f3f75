/*
 * A Turn counts itself as waiting, blocks on the line mutex, then uncounts itself and holds the
 * line until its destructor unlocks it.
 */
#include "core/engine/delivery_line.h"

namespace orvale {

DeliveryLine::Turn::Turn(DeliveryLine& line) : line_(line) {
  {
    std::lock_guard count(line_.count_mutex_);
    ++line_.waiting_;
  }
  line_.line_.lock();
  std::lock_guard count(line_.count_mutex_);
  --line_.waiting_;
}

DeliveryLine::Turn::~Turn() { line_.line_.unlock(); }

std::size_t DeliveryLine::waiting() const {
  std::lock_guard count(count_mutex_);
  return waiting_;
}

}  // namespace orvale
