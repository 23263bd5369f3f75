/*
 * Tests the settings reader through parse_settings_text and load_settings, each driven by a table
 * of named rows under SCOPED_TRACE so that a failing row reports its name. A rejected text must
 * fail to parse, must load as exactly settings_default() from a temporary data directory, and must
 * leave settings.json byte for byte as written. An accepted text must equal the defaults with that
 * row's change applied. Error messages are checked for a stated phrase. The helpers nested and
 * array_of_24 build the deep-nesting and over-long array inputs in code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/settings/settings.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_reader.h"
#include "core/settings/settings_store.h"
#include "core/util/file_io.h"
#include "support/temp_dir.h"
#include "unit/settings_sample.h"

namespace orvale {
namespace {

using testing::TempDir;
using namespace std::string_literals;

// `{"theme":"dark","x":[[...]]}` with `levels` levels of nesting in all, the outer object included.
std::string nested(int levels) {
  // For example, nested(3) gives {"theme":"dark","x":[[]]}: two bracket pairs plus the outer
  // object make three levels. levels must be at least 1, since levels - 1 is used as a character
  // count.
  return "{\"theme\":\"dark\",\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// A file in the array form with one element more than the record has fields.
std::string array_of_24() {
  // The values are copied in field order, and the one extra element makes the count 23 + 1 = 24,
  // because the record has 23 fields.
  Json fields = Json::array();
  // Parsing as OrderedJson makes items() walk the keys in the order serialize_settings wrote them,
  // so each array position lines up with its field.
  const OrderedJson file = OrderedJson::parse(serialize_settings(testing::sample_settings()));
  for (const auto& [_, v] : file.items())
    fields.push_back(Json(v));
  fields.push_back("extra");
  return fields.dump();
}

// Every row holds a non-default value beside its fault, so a partly read record would show.
TEST(SettingsFileReader, RejectedFilesGiveAllDefaultsAndStayUntouched) {
  struct Case {
    const char* name;
    std::string text;
  };
  // 4294967296 and 18446744073709551616 are 2^32 and 2^64; the largest revision accepted is
  // 4294967295. Rows built with the s suffix keep their embedded NUL and the text after it, which
  // a plain literal converted to std::string would cut off at the NUL.
  const Case cases[] = {
      {"text field null", R"({"theme":"dark","shortcut":null})"},
      {"flag written as a string", R"({"theme":"dark","hold_to_talk":"false"})"},
      {"revision written as 2.0", R"({"theme":"dark","settings_rev":2.0})"},
      {"revision written as 2e0", R"({"theme":"dark","settings_rev":2e0})"},
      {"revision -1", R"({"theme":"dark","settings_rev":-1})"},
      {"revision beyond 32 bits", R"({"theme":"dark","settings_rev":4294967296})"},
      {"revision beyond 64 bits", R"({"theme":"dark","settings_rev":18446744073709551616})"},
      {"revision as a string", R"({"theme":"dark","settings_rev":"2"})"},
      {"key written twice", R"({"theme":"dark","mic":"a","theme":"dark"})"},
      {"key written twice with equal values", R"({"mic":"a","theme":"dark","mic":"a"})"},
      {"trailing comma", R"({"theme":"dark",})"},
      {"trailing comma in languages", R"({"theme":"dark","languages":["en",]})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\":\"dark\"}"},
      {"text after the value", R"({"theme":"dark"} x)"},
      {"second value after the first", R"({"theme":"dark"}{})"},
      {"form feed as white space", "\f{\"theme\":\"dark\"}"},
      {"vertical tab as white space", "{\"theme\":\"dark\"}\v"},
      {"no-break space as white space", "\xC2\xA0{\"theme\":\"dark\"}"},
      {"nesting of 129 levels", nested(129)},
      {"a string", R"("dark")"},
      {"a number", "2"},
      {"true", "true"},
      {"null", "null"},
      {"array form with 24 elements", array_of_24()},
      {"number among languages", R"({"theme":"dark","languages":["en",1]})"},
      {"number among styles", R"({"theme":"dark","styles":{"ai":1}})"},
      {"styles as an array", R"({"theme":"dark","styles":[]})"},
      {"invalid UTF-8 in a string", "{\"theme\":\"d\xFFrk\"}"},
      {"raw control character in a string", "{\"theme\":\"da\x01rk\"}"},
      {"lone surrogate escape", R"({"theme":"dark","mic":"\ud800"})"},
      {"comment", R"({"theme":"dark" /* night */})"},
      {"unknown key with a broken value", R"({"theme":"dark","x":[1,}})"},
      {"NaN in an unknown key", R"({"theme":"dark","x":NaN})"},
      {"single quotes", R"({'theme':'dark'})"},
      {"truncated", R"({"theme":"dark")"},
      {"empty file", ""},
      {"NUL and text after the value", "{\"theme\":\"dark\"}\0garbage"s},
      {"NUL alone after the value", "{\"theme\":\"dark\"}\0"s},
      {"white space only", " \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_settings_text(c.text).ok());
    TempDir dir;
    // Binary mode writes the bytes of each row unchanged, so the file holds exactly c.text,
    // including the NUL and control bytes.
    std::ofstream(dir / "settings.json", std::ios::binary) << c.text;
    EXPECT_EQ(load_settings(dir.path()), settings_default());
    // Reading the file back shows that load_settings neither rewrote nor removed a file it
    // rejected.
    EXPECT_EQ(read_file(dir / "settings.json").value(), c.text) << "the file is left as it was";
  }
}

TEST(SettingsFileReader, AcceptedFiles) {
  struct Case {
    const char* name;
    std::string text;
    void (*change)(Settings&);  // what differs from the defaults
  };
  // Unlike a repeated top-level field, a repeated key inside styles is allowed and the last one
  // wins, and a repeated unknown key is skipped. nested(128) is accepted here while nested(129) is
  // rejected above, so 128 is the deepest nesting allowed.
  const Case cases[] = {
      {"empty object", "{}", [](Settings&) {}},
      {"empty array", "[]", [](Settings&) {}},
      {"all four white space bytes around the value", " \t\r\n{\"theme\":\"dark\"}\r\n\t ",
       [](Settings& s) { s.theme = "dark"; }},
      {"unknown keys skipped, nested values and all",
       R"({"future":{"a":[1,2.5,{"b":null}]},"Theme":"x","theme":"dark"})",
       [](Settings& s) { s.theme = "dark"; }},
      {"unknown key written twice is skipped", R"({"x":1,"x":2,"theme":"dark"})",
       [](Settings& s) { s.theme = "dark"; }},
      {"a key inside nested values may repeat", R"({"x":{"theme":1,"theme":2}})", [](Settings&) {}},
      {"empty styles stay empty", R"({"styles":{}})", [](Settings& s) { s.styles = {}; }},
      {"last of a repeated styles key wins", R"({"styles":{"ai":"formal","ai":"excited"}})",
       [](Settings& s) { s.styles = {{"ai", "excited"}}; }},
      {"array form with five fields", R"(["A","B",false,[],false])",
       [](Settings& s) {
         // The array form fills fields by position, in field order, and the fields after the fifth
         // stay at their defaults.
         s.shortcut = "A";
         s.transform_shortcut = "B";
         s.hold_to_talk = false;
         s.languages = {};
         s.save_history = false;
       }},
      {"largest revision", R"({"settings_rev":4294967295})", [](Settings& s) { s.settings_rev = 4294967295u; }},
      {"revision zero is read as it is", R"({"settings_rev":0})", [](Settings& s) { s.settings_rev = 0; }},
      {"revision -0", R"({"settings_rev":-0})", [](Settings& s) { s.settings_rev = 0; }},
      {"escapes decoded", R"({"mic":"\u00e9\n\"\\\/\ud83c\udfa4"})",
       [](Settings& s) { s.mic = "\xC3\xA9\n\"\\/\xF0\x9F\x8E\xA4"; }},
      {"nesting of 128 levels", nested(128), [](Settings& s) { s.theme = "dark"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_settings_text(c.text);
    // ASSERT returns from the whole test, so the rows after a failed parse are not run; the
    // message shown is the reader's own.
    ASSERT_TRUE(read.ok()) << read.message();
    Settings expected = settings_default();
    c.change(expected);
    EXPECT_EQ(*read, expected);
  }
}

TEST(SettingsFileReader, ErrorsSayWhatWentWrong) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"duplicate", R"({"mic":"a","mic":"b"})", "duplicate field `mic`"},
      {"depth", nested(129), "recursion limit exceeded"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
      {"NUL", "{}\0"s, "NUL byte"},
      {"type", R"({"sounds":null})", "field `sounds`: invalid type: null, expected a boolean"},
      {"syntax", R"({"sounds":tru})", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_settings_text(c.text);
    ASSERT_FALSE(read.ok());
    // The phrase is matched with find, so any wording around it may change without breaking the
    // test.
    EXPECT_NE(read.message().find(c.error), std::string::npos) << read.message();
  }
}

}  // namespace
}  // namespace orvale
