/*
 * Both JSON types are written by one template, so every output form handles invalid UTF-8 the same
 * way.
 */
#include "core/util/json.h"

namespace orvale {

namespace {
template <class J>
std::string dump(const J& value, int indent) {
  // An indent of -1 gives one line without newlines; false leaves non-ASCII characters unescaped.
  return value.dump(indent, ' ', false, J::error_handler_t::replace);
}
}  // namespace

std::string dump_compact(const Json& value) { return dump(value, -1); }
std::string dump_compact(const OrderedJson& value) { return dump(value, -1); }
std::string dump_pretty(const Json& value) { return dump(value, 2); }
std::string dump_pretty(const OrderedJson& value) { return dump(value, 2); }

}  // namespace orvale
