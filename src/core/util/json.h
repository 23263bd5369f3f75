#pragma once
// JSON types: `Json` keeps object keys sorted (objects composed key by key), `OrderedJson` keeps
// them in insertion order (records in declared order).

#include <nlohmann/json.hpp>
#include <string>

namespace orvale {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced (U+FFFD) instead of throwing.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// Two-space indent, no final newline; invalid UTF-8 is replaced.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);

}  // namespace orvale
