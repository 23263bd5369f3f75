/*
 * Runs one X connection on a thread of its own. post queues a task and writes to an eventfd. loop
 * runs the queued tasks, delivers pending X events to the handler, and sleeps in poll on both the
 * X socket and the eventfd. run builds on post by waiting on a future, and wait_for is used inside
 * a task to wait for one event while still handing the others to the handler. Destruction sets
 * stopping_, wakes the loop, and joins the thread.
 */
#include "platform/linux/x11/x11_event_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvale {

// The eventfd is non-blocking, so the read in loop cannot hang when only the X socket was ready.
XEventThread::XEventThread(const std::string& display_name)
    : display_(open_display(display_name)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

XEventThread::~XEventThread() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the loop cannot miss it between its two checks.
    stopping_ = true;
  }
  wake();
  // The loop returns only once the queue is empty, so tasks posted before destruction still run.
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void XEventThread::start(std::function<void(XEvent&)> on_event) {
  on_event_ = std::move(on_event);
  // Without a display no thread starts.
  if (display_) thread_ = std::thread([this] { loop(); });
}

void XEventThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake();
}

void XEventThread::wake() {
  const std::uint64_t one = 1;
  // Each write adds 1 to the eventfd's counter. Several wakes before one read are coalesced into a
  // single wake-up.
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void XEventThread::loop() {
  Display* display = display_.get();
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Tasks run outside the lock, so a task may post again without a deadlock.
      tasks.swap(tasks_);
      if (stopping_ && tasks.empty()) return;
    }
    for (auto& task : tasks) task();
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (on_event_) on_event_(event);
    }
    // Requests made by tasks or handlers reach the server before the thread sleeps.
    XFlush(display);
    {
      std::lock_guard lock(mutex_);
      // Checked again before sleeping, so work that arrived while tasks ran is handled at once.
      if (!tasks_.empty() || stopping_) continue;
    }
    // An infinite wait. EINTR just goes round the loop again, and any other poll error ends the
    // thread. The read then resets the eventfd counter.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    std::uint64_t count;
    (void)!::read(wake_fd_, &count, sizeof count);
  }
}

// Events that match are returned and do not reach the handler. All others are handled as in loop,
// so selection requests are still answered during a wait.
std::optional<XEvent> XEventThread::wait_for(const std::function<bool(const XEvent&)>& match,
                                             std::chrono::milliseconds timeout) {
  Display* display = display_.get();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (match(event)) return event;
      if (on_event_) on_event_(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // duration_cast rounds down, so 1 ms is added: with 2.7 ms left, poll waits 3 ms rather than 2
    // and does not wake before the deadline.
    if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace orvale
