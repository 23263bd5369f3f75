#pragma once
// Building a command's answer: compact JSON text.

#include <string>

#include "core/commands/command_args.h"
#include "core/commands/command_call.h"
#include "core/util/json.h"

namespace orvale {

// The signature every command has: it reads its arguments, runs its steps and gives one answer.
using CommandFn = CommandAnswer (*)(App& app, const CommandArgs& args);

inline CommandAnswer answer_null() { return std::string("null"); }
inline CommandAnswer answer_json(const Json& value) { return dump_compact(value); }
inline CommandAnswer answer_json(const OrderedJson& value) { return dump_compact(value); }
inline CommandAnswer answer_error(const Error& error) { return error; }

// Writes a list as one compact JSON array, element by element.
template <class List>
std::string compact_array(const List& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    out += dump_compact(OrderedJson(item));
  }
  out += ']';
  return out;
}

}  // namespace orvale
