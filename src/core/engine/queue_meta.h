#pragma once
// The record of a queued recording, stored as pending/<id>.json.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Fields in the stored key order.
struct Meta {
  std::string id;            // recording id; the stem of both file names
  std::string kind;          // "dictation" or "meeting"
  std::int64_t created = 0;  // ms since the epoch when it was queued
  std::string app;
  std::string category;
  double seconds = 0;  // samples / 16000.0
  bool operator==(const Meta&) const = default;
};

// Compact JSON, keys in field order, `seconds` in the shortest form that reads back (a whole
// number keeps ".0"); ill-formed UTF-8 in a text is replaced.
std::string meta_to_json(const Meta& meta);

// The strict reader. Accepts, between optional white space, an object (keys in any order, each
// of the six exactly once, other keys ignored) or an array of exactly six values in field order;
// texts must be strings, `created` an integer within 64 signed bits, `seconds` any number. The
// reason as an error text for anything else.
Result<Meta> parse_meta(std::string_view text);

}  // namespace orvale
