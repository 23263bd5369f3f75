/*
 * Binds each Settings member to its JSON key through one table of function pointers, generated per
 * member by templates over member pointers. The read_value overloads check the JSON type strictly
 * and assign to a member only once the whole value is valid. The to_value overloads build
 * insertion-ordered JSON. find_field looks keys up in the table, and invalid_type words errors
 * through describe.
 */
#include "core/settings/settings_fields.h"

#include <cstdint>
#include <limits>

namespace orvale::settings_detail {

namespace {

// What a value is, in the wording of the reader's errors.
std::string describe(const Json& v) {
  // Numbers and booleans are wrapped in backticks while strings keep their JSON quotes: 5 gives
  // integer `5`, and "x" gives string "x".
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + dump_compact(v) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_compact(v) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_compact(v) + "`";
    case Json::value_t::string:
      return "string " + dump_compact(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

// Only a JSON string is accepted; a number such as 5 is a type error, not converted.
Status read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get_ref<const std::string&>();
  return {};
}

Status read_value(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

// Builds into a local list, so a bad element, as in ["en", 3], leaves `out` unchanged; the error
// names the element, not the array.
Status read_value(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return invalid_type(item, "a string");
    list.push_back(item.get_ref<const std::string&>());
  }
  out = std::move(list);
  return {};
}

// A non-string value fails before `out` is touched.
Status read_value(const Json& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::map<std::string, std::string> map;
  for (const auto& [key, item] : v.items()) {
    if (!item.is_string()) return invalid_type(item, "a string");
    map[key] = item.get_ref<const std::string&>();
  }
  out = std::move(map);
  return {};
}

// Accepts only integers in 0..4294967295: unsigned 5000000000 fails the range check, -1 fails the
// sign check, and 2.0 is a float, so it gets the type error.
Status read_value(const Json& v, std::uint32_t& out) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return fail("invalid value: integer `" + dump_compact(v) + "`, expected u32");
    out = static_cast<std::uint32_t>(n);
    return {};
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(max))
      return fail("invalid value: integer `" + dump_compact(v) + "`, expected u32");
    out = static_cast<std::uint32_t>(n);
    return {};
  }
  return invalid_type(v, "u32");
}

OrderedJson to_value(const std::string& s) { return s; }
OrderedJson to_value(bool b) { return b; }
OrderedJson to_value(std::uint32_t n) { return n; }
OrderedJson to_value(const std::vector<std::string>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}
OrderedJson to_value(const std::map<std::string, std::string>& map) {
  // std::map iterates in byte order, and the ordered object keeps that order.
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, item] : map) out[key] = item;
  return out;
}

// Instantiated once per member pointer, so each table entry holds plain function pointers whose
// read_value or to_value overload is picked by the member's type.
template <auto Member>
Status read_member(const Json& v, Settings& into) {
  return read_value(v, into.*Member);
}

template <auto Member>
OrderedJson member_value(const Settings& from) {
  return to_value(from.*Member);
}

template <auto Member>
constexpr Field field(std::string_view key) {
  return Field{key, &read_member<Member>, &member_value<Member>};
}

// This order is the file's key order and the array form's positions. Entries missing from the
// initializer would be value-initialized, with an empty key and null function pointers.
const std::array<Field, kFieldCount> kFields = {
    field<&Settings::shortcut>("shortcut"),
    field<&Settings::transform_shortcut>("transform_shortcut"),
    field<&Settings::hold_to_talk>("hold_to_talk"),
    field<&Settings::languages>("languages"),
    field<&Settings::save_history>("save_history"),
    field<&Settings::meeting_system_audio>("meeting_system_audio"),
    field<&Settings::ui_language>("ui_language"),
    field<&Settings::polish>("polish"),
    field<&Settings::theme>("theme"),
    field<&Settings::styles>("styles"),
    field<&Settings::cleanup>("cleanup"),
    field<&Settings::translate_to>("translate_to"),
    field<&Settings::mic>("mic"),
    field<&Settings::sounds>("sounds"),
    field<&Settings::launch_at_login>("launch_at_login"),
    field<&Settings::close_to_tray>("close_to_tray"),
    field<&Settings::tray_hint_shown>("tray_hint_shown"),
    field<&Settings::onboarded>("onboarded"),
    field<&Settings::paste_last_shortcut>("paste_last_shortcut"),
    field<&Settings::terms_accepted>("terms_accepted"),
    field<&Settings::mute_while_dictating>("mute_while_dictating"),
    field<&Settings::keep_audio>("keep_audio"),
    field<&Settings::settings_rev>("settings_rev"),
};

}  // namespace

// Found true with expected "a string" gives "invalid type: boolean `true`, expected a string".
Error invalid_type(const Json& found, std::string_view expected) {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

const std::array<Field, kFieldCount>& settings_fields() { return kFields; }

// Linear scan; keys match only byte for byte, so a difference in case or spacing gives nullptr.
const Field* find_field(std::string_view key) {
  for (const auto& f : kFields)
    if (f.key == key) return &f;
  return nullptr;
}

}  // namespace orvale::settings_detail
