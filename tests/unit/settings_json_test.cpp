/*
 * Checks both forms of the settings record. serialize_settings writes the text file with a
 * two-space indent and fields in declaration order. settings_to_value builds a value whose keys
 * come out in byte order, and parse_settings_text and deserialize_settings read the two forms
 * back. Reading accepts an object with missing or unknown keys, or an array of up to 23 field
 * values in declaration order, with the rest taken from settings_default. A refusal carries a
 * message naming the field, what was found and what was expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_reader.h"
#include "unit/settings_sample.h"

namespace orvale {
namespace {

using testing::sample_settings;

TEST(SerializeSettings, DefaultFileIsByteExact) {
  const std::string expected = R"({
  "shortcut": "CapsLock",
  "transform_shortcut": "CommandOrControl+Alt+Space",
  "hold_to_talk": true,
  "languages": [
    "bg",
    "en"
  ],
  "save_history": true,
  "meeting_system_audio": true,
  "ui_language": "",
  "polish": true,
  "theme": "light",
  "styles": {
    "ai": "casual",
    "documents": "formal",
    "email": "formal",
    "other": "casual",
    "personal": "very-casual",
    "work": "casual"
  },
  "cleanup": "medium",
  "translate_to": "",
  "mic": "",
  "sounds": true,
  "launch_at_login": true,
  "close_to_tray": true,
  "tray_hint_shown": false,
  "onboarded": false,
  "paste_last_shortcut": "CommandOrControl+Alt+V",
  "terms_accepted": "",
  "mute_while_dictating": true,
  "keep_audio": true,
  "settings_rev": 2
})";
  // Fields follow declaration order while the entries of styles are sorted by key. Any change in
  // spacing, order or a default value breaks this byte comparison.
  EXPECT_EQ(serialize_settings(settings_default()), expected);
}

TEST(SerializeSettings, EscapesOnlyWhatJsonRequires) {
  Settings s = settings_default();
  s.shortcut = std::string("q\"b\\s/\n\t\x01\x7F\xC3\xA9\xF0\x9F\x8E\xA4") + '\0' + "z";
  s.languages = {};
  s.styles = {};
  s.styles["\xC3\xA9"] = "b";  // after every ASCII key in byte order
  s.styles["Z"] = "a";
  s.settings_rev = 4294967295u;
  const std::string text = serialize_settings(s);
  EXPECT_NE(text.find("\n  \"shortcut\": \"q\\\"b\\\\s/\\n\\t\\u0001\x7F\xC3\xA9\xF0\x9F\x8E\xA4\\u0000z\",\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  \"languages\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"styles\": {\n    \"Z\": \"a\",\n    \"\xC3\xA9\": \"b\"\n  },\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  \"settings_rev\": 4294967295\n}")) << text;
  s.styles = {};
  // An empty styles map is written as {} on one line, just as the empty languages list is [].
  EXPECT_NE(serialize_settings(s).find("\n  \"styles\": {},\n"), std::string::npos);
}

TEST(SettingsToValue, KeysInByteOrderWithFileValueForms) {
  const Json value = settings_to_value(settings_default());
  std::vector<std::string> keys;
  // items() yields the value's keys sorted, unlike the file, which keeps declaration order.
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "cleanup",         "close_to_tray",  "hold_to_talk",         "keep_audio",
      "languages",       "launch_at_login", "meeting_system_audio", "mic",
      "mute_while_dictating", "onboarded",  "paste_last_shortcut",  "polish",
      "save_history",    "settings_rev",   "shortcut",             "sounds",
      "styles",          "terms_accepted", "theme",                "transform_shortcut",
      "translate_to",    "tray_hint_shown", "ui_language"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(value["settings_rev"], Json(2));
  // The revision must be an integer in the value, not a floating-point number.
  EXPECT_TRUE(value["settings_rev"].is_number_integer());
  EXPECT_EQ(value["languages"], Json::array({"bg", "en"}));
  EXPECT_EQ(value["styles"].dump(),
            R"({"ai":"casual","documents":"formal","email":"formal","other":"casual","personal":"very-casual","work":"casual"})");
  EXPECT_EQ(value["hold_to_talk"], Json(true));
  EXPECT_EQ(value["ui_language"], Json(""));

  Settings empty_styles = settings_default();
  empty_styles.styles = {};
  EXPECT_EQ(settings_to_value(empty_styles)["styles"], Json::object());
}

TEST(SettingsForms, EveryFieldSurvivesBothRoundTrips) {
  const Settings s = sample_settings();
  // One round trip goes through the text file and one through the value, and both must return
  // every field of the sample.
  auto from_file = parse_settings_text(serialize_settings(s));
  ASSERT_TRUE(from_file.ok()) << from_file.message();
  EXPECT_EQ(*from_file, s);
  auto from_value = deserialize_settings(settings_to_value(s));
  ASSERT_TRUE(from_value.ok()) << from_value.message();
  EXPECT_EQ(*from_value, s);
}

// The array form built from a record: its field values in declaration order.
Json array_form(const Settings& s, std::size_t count = 23) {
  Json out = Json::array();
  // An order-keeping parse preserves the file's declaration order, which the array form depends
  // on.
  const OrderedJson file = OrderedJson::parse(serialize_settings(s));
  for (const auto& [_, v] : file.items()) {
    // Stopping after count values makes a shorter array that covers only the leading fields.
    if (out.size() == count) break;
    out.push_back(Json(v));
  }
  return out;
}

TEST(DeserializeSettings, AcceptedValues) {
  struct Case {
    const char* name;
    Json value;
    Settings expected;
  };
  Settings theme_dark = settings_default();
  theme_dark.theme = "dark";
  // first_five holds the sample's first five fields, matching an array of five values, with the
  // rest left at their defaults.
  Settings first_five = settings_default();
  const Settings sample = sample_settings();
  first_five.shortcut = sample.shortcut;
  first_five.transform_shortcut = sample.transform_shortcut;
  first_five.hold_to_talk = sample.hold_to_talk;
  first_five.languages = sample.languages;
  first_five.save_history = sample.save_history;
  Settings no_styles = settings_default();
  no_styles.styles = {};
  Settings rev_max = settings_default();
  rev_max.settings_rev = 4294967295u;
  Settings rev_zero = settings_default();
  rev_zero.settings_rev = 0;

  // Missing fields fall back to settings_default, and a key that differs only in case, such as
  // Theme, is skipped as unknown. The revision is accepted as a signed or unsigned integer as long
  // as it fits 32 bits.
  const Case cases[] = {
      {"empty object gives the defaults", Json::object(), settings_default()},
      {"unknown and wrongly cased keys are skipped",
       {{"theme", "dark"}, {"Theme", 1}, {"future", {{"a", {1, nullptr}}}}},
       theme_dark},
      {"empty styles stay empty", {{"styles", Json::object()}}, no_styles},
      {"revision as a signed integer", {{"settings_rev", Json(std::int64_t{4294967295})}}, rev_max},
      {"revision as an unsigned integer", {{"settings_rev", Json(std::uint64_t{0})}}, rev_zero},
      {"empty array gives the defaults", Json::array(), settings_default()},
      {"array of five fields", array_form(sample, 5), first_five},
      {"array of all fields", array_form(sample), sample},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_settings(c.value);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(DeserializeSettings, RefusedValuesNameWhatWasFoundAndExpected) {
  struct Case {
    const char* name;
    Json value;
    const char* error;
  };
  // 24 values, one more than the record's 23 fields.
  Json too_long = array_form(sample_settings());
  too_long.push_back("extra");
  // Three values whose third, at the position of hold_to_talk, is a string, so the error names
  // that field.
  Json wrong_position = array_form(sample_settings(), 3);
  wrong_position[2] = "true";

  // A revision of 2.0 is refused although it is whole, because its type is floating point. -1 and
  // 4294967296 are integers outside u32, so they report an invalid value rather than an invalid
  // type.
  const Case cases[] = {
      {"string", "settings", "invalid type: string \"settings\", expected struct Settings"},
      {"null", nullptr, "invalid type: null, expected struct Settings"},
      {"boolean", true, "invalid type: boolean `true`, expected struct Settings"},
      {"number", 5, "invalid type: integer `5`, expected struct Settings"},
      {"null text", {{"shortcut", nullptr}}, "field `shortcut`: invalid type: null, expected a string"},
      {"number as text", {{"theme", 1}}, "field `theme`: invalid type: integer `1`, expected a string"},
      {"flag as text", {{"hold_to_talk", "true"}},
       "field `hold_to_talk`: invalid type: string \"true\", expected a boolean"},
      {"flag as number", {{"polish", 1}}, "field `polish`: invalid type: integer `1`, expected a boolean"},
      {"languages as text", {{"languages", "en"}},
       "field `languages`: invalid type: string \"en\", expected a sequence"},
      {"number among languages", {{"languages", {"en", 2}}},
       "field `languages`: invalid type: integer `2`, expected a string"},
      {"styles as array", {{"styles", Json::array()}},
       "field `styles`: invalid type: sequence, expected a map"},
      {"number among styles", {{"styles", {{"ai", 1}}}},
       "field `styles`: invalid type: integer `1`, expected a string"},
      {"revision as fraction", {{"settings_rev", 2.0}},
       "field `settings_rev`: invalid type: floating point `2.0`, expected u32"},
      {"negative revision", {{"settings_rev", -1}},
       "field `settings_rev`: invalid value: integer `-1`, expected u32"},
      {"revision beyond 32 bits", {{"settings_rev", 4294967296u}},
       "field `settings_rev`: invalid value: integer `4294967296`, expected u32"},
      {"revision as text", {{"settings_rev", "2"}},
       "field `settings_rev`: invalid type: string \"2\", expected u32"},
      {"array longer than the record", too_long, "invalid length 24, expected struct Settings with 23 elements"},
      {"array element of the wrong type", wrong_position,
       "field `hold_to_talk`: invalid type: string \"true\", expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_settings(c.value);
    ASSERT_FALSE(read.ok());
    // The full message text is compared, so its wording is part of what these tests fix.
    EXPECT_EQ(read.message(), c.error);
  }
}

}  // namespace
}  // namespace orvale
