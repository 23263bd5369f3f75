#pragma once
// An EventSink that records every event, for assertions and for waiting on a condition.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/event_sink.h"

namespace orvale::fakes {

struct Event {
  std::string name;
  Json payload;
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override;

  std::vector<Event> events() const;
  // Events of one name, in order.
  std::vector<Json> payloads(std::string_view name) const;
  // Waits until some event satisfies `match`; false after `timeout`.
  bool wait_for(const std::function<bool(const Event&)>& match,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace orvale::fakes
