/*
 * Builds the `status` payload and sends the `status` and `online` events through the given sink.
 */
#include "core/api/status_events.h"

namespace orvale {

Json status_payload(std::string_view state, std::string_view message) {
  return Json{{"message", message}, {"state", state}};
}

void emit_status(EventSink& events, std::string_view state, std::string_view message) {
  events.emit("status", status_payload(state, message));
}

void emit_online(EventSink& events, bool online) { events.emit("online", Json(online)); }

}  // namespace orvale
