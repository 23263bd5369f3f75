#pragma once
// The 23 fields of `Settings` by key, in declaration order: one table that the file writer, the
// value form and both readers share, so a field cannot be missed by one of them.

#include <array>
#include <optional>
#include <string_view>

#include "core/settings/settings.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale::settings_detail {

struct Field {
  std::string_view key;
  // Reads the field from a JSON value by the strict type rules; an error says what was found
  // and what was expected.
  Status (*read)(const Json& value, Settings& into);
  OrderedJson (*value)(const Settings& from);
};

inline constexpr std::size_t kFieldCount = 23;

// The fields in declaration order (the key order of settings.json and of the array form).
const std::array<Field, kFieldCount>& settings_fields();

// The field with this exact key, or nullptr.
const Field* find_field(std::string_view key);

// "invalid type: <what was found>, expected <expected>".
Error invalid_type(const Json& found, std::string_view expected);

}  // namespace orvale::settings_detail
