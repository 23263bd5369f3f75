#pragma once
// The JSON forms of the settings record: the file form of settings.json, the value carried by
// the state answer to the pages, and the record read back from a page's value.

#include <string>

#include "core/settings/settings.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

// The bytes of settings.json: one object with all 23 keys in declaration order, two-space
// indent, no newline after the closing brace. Cannot fail (invalid UTF-8 would be replaced).
std::string serialize_settings(const Settings& settings);

// The record as a JSON object with the same 23 keys and value forms as the file; its keys are
// in byte order, as the state answer lists them.
Json settings_to_value(const Settings& settings);

// Reads a record from a JSON value by the strict reading rules: an object (unknown keys skipped,
// missing keys from the defaults) or an array of the fields in declaration order (at most 23;
// missing trailing fields from the defaults). Fails on any other value or on a field of the
// wrong type, with a text naming what was found and what was expected.
Result<Settings> deserialize_settings(const Json& value);

}  // namespace orvale
