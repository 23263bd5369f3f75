/*
 * Keeps texts in start order with one mutex and one condition variable over an ordered map of open
 * places. enter hands out increasing numbers, and wait_turn marks a place ready and blocks while
 * an earlier place holds it up. leave erases a place and wakes every waiter. DeliveryTurn owns one
 * place and leaves it when destroyed or assigned over.
 */
#include "core/engine/delivery_order.h"

#include <utility>

namespace orvale {

std::uint64_t DeliveryOrder::enter() {
  std::lock_guard lock(mutex_);
  const std::uint64_t place = next_++;
  open_.emplace(place, Place{});
  return place;
}

bool DeliveryOrder::held_up(std::uint64_t place) const {
  // A ready earlier place always blocks; one that is not ready blocks until marked late. With 3
  // not ready and 4 ready before 5, place 5 waits, and after the deadline 3 turns late but 4 still
  // holds it up.
  for (auto it = open_.begin(); it != open_.end() && it->first < place; ++it)
    if (it->second.ready || !it->second.late) return true;
  return false;
}

void DeliveryOrder::wait_turn(std::uint64_t place, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  auto self = open_.find(place);
  // A place that has already left returns at once without waiting.
  if (self == open_.end()) return;
  self->second.ready = true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool overdue = false;
  ++waiting_;
  while (held_up(place)) {
    if (overdue) {
      // Only texts already on their way are left in front; they end by themselves.
      changed_.wait(lock);
      continue;
    }
    // A wake before the deadline only rechecks; on timeout every earlier place that is not ready
    // is marked late, once.
    if (changed_.wait_until(lock, deadline) != std::cv_status::timeout) continue;
    overdue = true;
    for (auto it = open_.begin(); it != open_.end() && it->first < place; ++it)
      if (!it->second.ready) it->second.late = true;
    // Waking the others lets waiters that were blocked only by places now late recheck.
    changed_.notify_all();
  }
  --waiting_;
}

void DeliveryOrder::leave(std::uint64_t place) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(place);
  }
  changed_.notify_all();
}

std::size_t DeliveryOrder::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

DeliveryTurn::DeliveryTurn(DeliveryTurn&& other) noexcept
    : order_(std::exchange(other.order_, nullptr)), place_(other.place_) {}

// The place held so far is left first, so the places after it are not kept waiting.
DeliveryTurn& DeliveryTurn::operator=(DeliveryTurn&& other) noexcept {
  if (this != &other) {
    leave();
    order_ = std::exchange(other.order_, nullptr);
    place_ = other.place_;
  }
  return *this;
}

void DeliveryTurn::wait(std::chrono::milliseconds bound) {
  if (order_) order_->wait_turn(place_, bound);
}

void DeliveryTurn::leave() {
  if (auto* order = std::exchange(order_, nullptr)) order->leave(place_);
}

}  // namespace orvale
