#pragma once
// The shared runtime: a worker pool for tasks and a separate pool for blocking work. A task is a
// function; its Task handle can be awaited or dropped (the task then runs detached).

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/util/thread_pool.h"

namespace orvale {

template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(std::future<T> future) : future_(std::move(future)) {}

  bool valid() const { return future_.valid(); }
  // Waits for the task and returns its result.
  T get() { return future_.get(); }
  void wait() const { future_.wait(); }
  // True when the task finished within `timeout`.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    return future_.wait_for(timeout) == std::future_status::ready;
  }

 private:
  std::future<T> future_;
};

class Runtime {
 public:
  explicit Runtime(std::size_t max_workers = 64, std::size_t max_blocking = 64)
      : blocking_(max_blocking), workers_(max_workers) {}

  template <class F>
  auto spawn(F&& f) -> Task<std::invoke_result_t<F>> {
    return post_to(workers_, std::forward<F>(f));
  }

  // Waits until both pools have nothing queued or running; false after `timeout` (for tests).
  bool wait_idle(std::chrono::milliseconds timeout) {
    return workers_.wait_idle(timeout) && blocking_.wait_idle(timeout);
  }

  template <class F>
  auto spawn_blocking(F&& f) -> Task<std::invoke_result_t<F>> {
    return post_to(blocking_, std::forward<F>(f));
  }

 private:
  template <class F>
  static auto post_to(ThreadPool& pool, F&& f) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = job->get_future();
    pool.post([job] { (*job)(); });
    return Task<R>(std::move(future));
  }

  // Declared in this order so that blocking work ends after the tasks that wait on it.
  ThreadPool blocking_;
  ThreadPool workers_;
};

// The process-wide runtime, created on first use.
Runtime& shared_runtime();

}  // namespace orvale
