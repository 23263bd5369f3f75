/*
 * Reads typed values out of one command's JSON arguments object and, for a wrong value, builds one
 * error sentence naming the command, the key and the JSON kind found. Every reader goes through
 * member, so a missing key and a null value behave alike. strict_integer is the single integer
 * rule, shared by the integer reader, json_kind and read_entry. Settings and entries go to their
 * own readers, and the failure text of those readers becomes the reason in the sentence.
 */
#include "core/commands/command_args.h"

#include <limits>

#include "core/settings/settings_json.h"

namespace orvale {

namespace {

// A JSON integer in the signed 64-bit range; the parser keeps integers apart from numbers
// written with a fraction or an exponent.
std::optional<std::int64_t> strict_integer(const Json& value) {
  // Signed integers are taken as they are; the unsigned kind needs the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // For example 9223372036854775807 passes, while 9223372036854775808 is refused and json_kind
    // then calls it "an integer out of range".
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  // Floats, strings and every other type end here, so 5.0 and "5" are not integers.
  return std::nullopt;
}

}  // namespace

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return strict_integer(value) ? "an integer" : "an integer out of range";
    case Json::value_t::number_float: return "a number with a fraction or an exponent";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

// A non-object arguments value, such as an array or a string, makes every key count as missing.
const Json* CommandArgs::member(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(key);
  // Treating null as missing lets optional readers report none, and required readers report
  // "missing required key", for both cases.
  if (found == args_.end() || found->is_null()) return nullptr;
  return &*found;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += reason;
  return fail(std::move(text));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key");
  if (!value->is_string()) return invalid(key, "expected a string, found " + json_kind(*value));
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const Json* value = member(key);
  // Missing or null gives an empty optional without error; only a present value of the wrong type
  // fails.
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return invalid(key, "expected a string, found " + json_kind(*value));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key");
  auto number = strict_integer(*value);
  if (!number) return invalid(key, "expected an integer, found " + json_kind(*value));
  return *number;
}

Result<bool> CommandArgs::flag(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key");
  if (!value->is_boolean()) return invalid(key, "expected a boolean, found " + json_kind(*value));
  return value->get<bool>();
}

Result<std::optional<bool>> CommandArgs::optional_flag(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return std::optional<bool>{};
  if (!value->is_boolean()) return invalid(key, "expected a boolean, found " + json_kind(*value));
  return std::optional<bool>(value->get<bool>());
}

Result<Settings> CommandArgs::settings(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key");
  auto settings = deserialize_settings(*value);
  // The settings reader's own message becomes the reason after the command and key prefix.
  if (!settings) return invalid(key, settings.message());
  return std::move(*settings);
}

Result<Entry> CommandArgs::entry(std::string_view key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key");
  auto entry = read_entry(*value);
  if (!entry) return invalid(key, entry.message());
  return std::move(*entry);
}

Result<Entry> read_entry(const Json& value) {
  Entry entry;
  auto read_id = [&](const Json& id) -> Status {
    auto number = strict_integer(id);
    if (!number) return fail("field `id`: expected an integer, found " + json_kind(id));
    entry.id = *number;
    return {};
  };
  auto read_text = [](const Json& text, const char* field, std::string& out) -> Status {
    if (!text.is_string()) return fail(std::string("field `") + field + "`: expected a string, found " + json_kind(text));
    out = text.get<std::string>();
    return {};
  };
  // Object form: only phrase is required; id and replacement keep the Entry defaults when absent.
  if (value.is_object()) {
    auto phrase = value.find("phrase");
    if (phrase == value.end()) return fail("missing field `phrase`");
    if (auto read = read_text(*phrase, "phrase", entry.phrase); !read) return read.error();
    // Unlike CommandArgs::member, a present null here is read and refused, because find does not
    // skip null members.
    if (auto id = value.find("id"); id != value.end()) {
      if (auto read = read_id(*id); !read) return read.error();
    }
    if (auto replacement = value.find("replacement"); replacement != value.end()) {
      if (auto read = read_text(*replacement, "replacement", entry.replacement); !read) return read.error();
    }
    return entry;
  }
  if (value.is_array()) {
    // Two elements give id and phrase, and three add the replacement: [0, "brb", "be right back"]
    // yields id 0, phrase "brb" and replacement "be right back".
    if (value.size() < 2 || value.size() > 3)
      return fail("expected an array of 2 or 3 elements, found " + std::to_string(value.size()));
    if (auto read = read_id(value[0]); !read) return read.error();
    if (auto read = read_text(value[1], "phrase", entry.phrase); !read) return read.error();
    if (value.size() == 3) {
      if (auto read = read_text(value[2], "replacement", entry.replacement); !read) return read.error();
    }
    return entry;
  }
  // Strings, numbers, booleans and null end here, with their kind named.
  return fail("expected an entry object or array, found " + json_kind(value));
}

}  // namespace orvale
