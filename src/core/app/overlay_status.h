#pragma once
// Whether the overlay has a state to show, learnt from the `status` events as the overlay's page
// reads them: a recording's listening, its transcribing, a meeting recorded offline. Background
// news that arrives during a recording changes nothing.

#include <functional>
#include <mutex>
#include <string_view>

#include "core/platform/event_sink.h"
#include "core/util/json.h"

namespace orvale {

class OverlayStatus {
 public:
  // Takes one `status` payload ({"message", "state"}); whether a state is shown after it.
  bool take(const Json& status);
  bool shown() const { return shown_; }

 private:
  bool live_ = false;  // a recording is known to run
  bool shown_ = false;
};

// Passes every event on to `next` and tells `on_change` whenever the overlay starts or stops
// showing a state. Both happen under one lock, so they reach their receivers in one order.
class OverlayStatusTap final : public EventSink {
 public:
  OverlayStatusTap(EventSink& next, std::function<void(bool shown)> on_change)
      : next_(next), on_change_(std::move(on_change)) {}
  void emit(std::string_view name, const Json& payload) override;

 private:
  EventSink& next_;
  std::function<void(bool)> on_change_;
  std::mutex mutex_;
  OverlayStatus status_;
};

}  // namespace orvale
