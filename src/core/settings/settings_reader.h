#pragma once
// Strict reading of the text of settings.json.

#include <string_view>

#include "core/settings/settings.h"
#include "core/util/result.h"

namespace orvale {

// Reads a record from JSON text by the strict reading rules: the rules of deserialize_settings,
// plus: a field key that occurs twice in the top-level object is an error; only space, tab, line
// feed and carriage return count as white space around the value; a byte-order mark, anything
// after the value and nesting deeper than 128 levels are errors. Returns the error text on failure.
Result<Settings> parse_settings_text(std::string_view text);

}  // namespace orvale
