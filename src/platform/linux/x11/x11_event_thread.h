#pragma once
// One X connection served by a thread of its own: events are handled there, and every other use
// of the connection is a task run there while the caller waits.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_display.h"

namespace orvale {

class XEventThread {
 public:
  // Opens `display_name` ("" = $DISPLAY); display() is null when that fails.
  explicit XEventThread(const std::string& display_name);
  // Stops the thread (after its current task) and closes the connection.
  ~XEventThread();
  XEventThread(const XEventThread&) = delete;
  XEventThread& operator=(const XEventThread&) = delete;

  Display* display() const { return display_.get(); }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Starts serving; `on_event` gets every event that no wait_for takes. Once, after construction.
  void start(std::function<void(XEvent&)> on_event);

  // Runs `task` on the thread (at once when called there) and returns its result. Only while the
  // thread runs.
  template <class F>
  auto run(F task) -> decltype(task()) {
    if (on_thread()) return task();
    using R = decltype(task());
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
    auto result = packaged->get_future();
    post([packaged] { (*packaged)(); });
    return result.get();
  }

  // On the thread: waits up to `timeout` for an event that `match` accepts, handing every other
  // event to the event handler meanwhile. None at the time-out.
  std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& match,
                                 std::chrono::milliseconds timeout);

 private:
  void post(std::function<void()> task);
  void loop();
  void wake();

  DisplayPtr display_;
  int wake_fd_ = -1;
  std::function<void(XEvent&)> on_event_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvale
