/*
 * Turns the JSON reply of app/session into a Session. The reply may be a keyed object or a
 * positional array of four. read_session first picks the four values by key or by index. The
 * helpers then check each value's JSON type and copy it into the Session, and any missing or
 * mistyped value makes the whole read return none.
 */
#include "core/api/session.h"

namespace orvale {

namespace {

// An absent key gives null rather than throwing, so the readers treat absence like a wrong type.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool read_text(const Json* value, std::string& out) {
  if (!value || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// The parser keeps written integers as integers and anything with a fraction or an exponent
// (300.0, 3e2) as a float, which is refused here.
bool read_seconds(const Json* value, std::uint64_t& out) {
  if (!value) return false;
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  // Integers the parser holds as signed count too when not negative: 300 passes, and -1 returns
  // false.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    return true;
  }
  return false;
}

}  // namespace

std::optional<Session> read_session(const Json& reply) {
  const Json *id, *key, *seconds, *model;
  if (reply.is_object()) {
    id = member(reply, "sessionId");
    key = member(reply, "apiKey");
    seconds = member(reply, "maxSeconds");
    model = member(reply, "model");
  } else if (reply.is_array() && reply.size() == 4) {
    // Positional order is sessionId, apiKey, maxSeconds, model; the size check above makes all
    // four indexes valid.
    id = &reply[0];
    key = &reply[1];
    seconds = &reply[2];
    model = &reply[3];
  } else {
    return std::nullopt;
  }
  Session session;
  if (!read_text(id, session.sessionId) || !read_text(key, session.apiKey) ||
      !read_seconds(seconds, session.maxSeconds) || !read_text(model, session.model))
    return std::nullopt;
  return session;
}

}  // namespace orvale
