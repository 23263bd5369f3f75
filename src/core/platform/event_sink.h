#pragma once
// Events from the core to the pages: a named event with a JSON payload, sent to every window.

#include <string_view>

#include "core/util/json.h"

namespace orvale {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `name` with `payload` to every window. Never fails; a window that is gone misses it.
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace orvale
