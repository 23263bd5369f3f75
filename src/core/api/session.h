#pragma once
// A speech session issued by the maker's server (the reply of app/session).

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/json.h"

namespace orvale {

struct Session {
  std::string sessionId;
  std::string apiKey;  // the speech service's key for this session
  std::uint64_t maxSeconds = 0;
  std::string model;

  bool operator==(const Session&) const = default;
};

// Reads a Session from the reply's JSON value: an object with the four members (any order, other
// members ignored) or an array of exactly four elements in field order. The texts must be JSON
// strings; maxSeconds a JSON integer from 0 to 2^64-1 (no fraction, no exponent). None when the
// reply is unreadable.
std::optional<Session> read_session(const Json& reply);

}  // namespace orvale
