/*
 * Converts the settings record to and from JSON through the shared field table. Writing walks the
 * table into an insertion-ordered object. Reading starts from the defaults and overwrites only the
 * fields present.
 */
#include "core/settings/settings_json.h"

#include "core/settings/settings_fields.h"

namespace orvale {

using settings_detail::Field;
using settings_detail::settings_fields;

namespace {

OrderedJson file_object(const Settings& settings) {
  OrderedJson out = OrderedJson::object();
  for (const Field& f : settings_fields()) out[std::string(f.key)] = f.value(settings);
  return out;
}

// Prefixes the key to the reader's error: "field `sounds`: invalid type: integer `1`, expected a
// boolean".
Status read_field(const Field& f, const Json& value, Settings& into) {
  auto read = f.read(value, into);
  if (!read) return fail("field `" + std::string(f.key) + "`: " + read.message());
  return {};
}

}  // namespace

std::string serialize_settings(const Settings& settings) {
  return dump_pretty(file_object(settings));
}

Json settings_to_value(const Settings& settings) {
  // Json keeps object keys sorted, which gives the byte order of the keys.
  return Json(file_object(settings));
}

// The first failing field ends the read with its error, discarding fields already read.
Result<Settings> deserialize_settings(const Json& value) {
  Settings out = settings_default();
  const auto& fields = settings_fields();
  if (value.is_object()) {
    for (const Field& f : fields) {
      auto it = value.find(std::string(f.key));
      if (it == value.end()) continue;
      if (auto read = read_field(f, *it, out); !read) return read.error();
    }
    return out;
  }
  if (value.is_array()) {
    // Extra elements fail, while fewer than 23 leave the rest at their defaults: ["F8"] changes
    // only shortcut.
    if (value.size() > fields.size())
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct Settings with 23 elements");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = read_field(fields[i], value[i], out); !read) return read.error();
    return out;
  }
  return settings_detail::invalid_type(value, "struct Settings");
}

}  // namespace orvale
