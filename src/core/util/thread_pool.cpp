/*
 * Detached workers share one mutex-guarded queue and its counters. post starts a thread only when
 * idle workers cannot cover the queue and the cap allows it. Workers run tasks with the lock
 * released and exit after ten idle seconds, or when stopping finds the queue empty. The destructor
 * and wait_idle both wait on the done condition.
 */
#include "core/util/thread_pool.h"

#include <chrono>

namespace orvale {

namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  done_.wait(lock, [&] { return threads_ == 0; });
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // With two idle workers, a queue of two only wakes one; a queue of three starts another thread
  // unless the cap is reached.
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  // Threads are detached and counted; the destructor waits for the count to reach zero.
  std::thread([this] { worker_loop(); }).detach();
}

bool ThreadPool::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, timeout, [&] { return running_ == 0 && queue_.empty(); });
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, kIdleLifetime, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    // The task's captures are destroyed before relocking, so their destructors never run under the
    // lock.
    task = nullptr;
    lock.lock();
    if (--running_ == 0 && queue_.empty()) done_.notify_all();
  }
  --threads_;
  if (threads_ == 0) done_.notify_all();
}

}  // namespace orvale
