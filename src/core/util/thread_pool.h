#pragma once
// A pool of threads that grows on demand up to a cap and lets idle threads go. Tasks may block
// (network calls, sleeps), so a busy pool starts another thread rather than making work wait.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvale {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  // Runs every queued task, then joins all threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);
  // Waits until no task is queued or running; false after `timeout`. Lets tests end only after
  // work they abandoned (a request past its time limit) has finished.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  std::size_t max_threads_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace orvale
