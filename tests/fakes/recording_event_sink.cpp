/*
 * Appends a copy of each emitted event in order and notifies after releasing the lock, so any
 * waiter re-checks its predicate over the whole list. clear empties the list without notifying.
 */
#include "fakes/recording_event_sink.h"

#include <algorithm>

namespace orvale::fakes {

void RecordingEventSink::emit(std::string_view name, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  changed_.notify_all();
}

std::vector<Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Json> RecordingEventSink::payloads(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e.payload);
  return out;
}

bool RecordingEventSink::wait_for(const std::function<bool(const Event&)>& match,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // match runs with the mutex held, so it must not call back into the sink; an event emitted
  // before the wait began also satisfies it.
  return changed_.wait_for(lock, timeout, [&] { return std::any_of(events_.begin(), events_.end(), match); });
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace orvale::fakes
