#pragma once
// An unbounded multi-producer channel with close. Receivers drain what was sent before the
// close, then see the end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace orvale {

template <class T>
class Channel {
 public:
  enum class Wait { item, closed, timeout };

  // Queues one item. Returns false (and drops the item) once the channel is closed.
  bool send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // Ends the stream; items already queued can still be received.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Blocks until an item arrives; none once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    return pop_locked();
  }

  // Waits at most `timeout`; `out` is set only when the answer is Wait::item.
  template <class Rep, class Period>
  Wait recv_for(std::chrono::duration<Rep, Period> timeout, T& out) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; })) return Wait::timeout;
    auto item = pop_locked();
    if (!item) return Wait::closed;
    out = std::move(*item);
    return Wait::item;
  }

  // Takes an item if one is queued, without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace orvale
