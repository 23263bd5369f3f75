/*
 * Checks the JSON form of a queue record. meta_to_json writes one compact object with the six
 * fields in a fixed order, and parse_meta reads it back. The reader also takes a six-element array
 * in the same order and ignores unknown keys. Anything else is refused with an error, never a
 * partial record.
 */
#include <gtest/gtest.h>

#include "core/engine/queue_meta.h"

namespace orvale {
namespace {

const Meta kSample{"1700000000123", "dictation", 1700000000999, "Slack", "work", 2.5};

TEST(MetaToJson, CompactInFieldOrder) {
  struct Row {
    Meta meta;
    std::string expected;
  };
  // The rows cover a negative created value, whole seconds written as 3.0, escaped quotes and
  // newlines, and 0.1 + 0.2. That sum is printed with 17 significant digits so that it parses back
  // to the same double.
  const std::vector<Row> rows = {
      {kSample,
       R"({"id":"1700000000123","kind":"dictation","created":1700000000999,"app":"Slack","category":"work","seconds":2.5})"},
      {{"5", "meeting", -1, "", "other", 3.0},
       R"({"id":"5","kind":"meeting","created":-1,"app":"","category":"other","seconds":3.0})"},
      {{"1", "dictation", 0, "Say \"hi\"\n", "other", 0.1 + 0.2},
       R"({"id":"1","kind":"dictation","created":0,"app":"Say \"hi\"\n","category":"other","seconds":0.30000000000000004})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(meta_to_json(row.meta), row.expected);
    // Each expected text must parse back to its record, so writing and reading agree.
    auto back = parse_meta(row.expected);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, row.meta);
  }
}

TEST(ParseMeta, AcceptsObjectsAndSixValueArrays) {
  struct Row {
    const char* name;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"keys in any order, blanks around",
       " \n{\"seconds\":2.5,\"category\":\"work\",\"app\":\"Slack\",\"created\":1700000000999,\"kind\":\"dictation\","
       "\"id\":\"1700000000123\"}\t"},
      {"unknown keys of any shape ignored, also repeated",
       R"({"id":"1700000000123","x":[1,{"id":5}],"kind":"dictation","x":null,"created":1700000000999,"app":"Slack",)"
       R"("category":"work","seconds":2.5,"nested":{"seconds":"no"}})"},
      {"array in field order", R"(["1700000000123","dictation",1700000000999,"Slack","work",2.5])"},
      {"seconds as an integer or exponent", R"(["1700000000123","dictation",1700000000999,"Slack","work",25e-1])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto meta = parse_meta(row.text);
    ASSERT_TRUE(meta.ok()) << meta.message();
    EXPECT_EQ(*meta, kSample);
  }
  // The smallest 64-bit created value must be read exactly, and an integer 7 is accepted for
  // seconds.
  auto whole = parse_meta(R"({"id":"1","kind":"k","created":-9223372036854775808,"app":"","category":"","seconds":7})");
  ASSERT_TRUE(whole.ok()) << whole.message();
  EXPECT_EQ(whole->created, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(whole->seconds, 7.0);
}

TEST(ParseMeta, RefusesAnythingElse) {
  const std::string fields = R"("id":"1","kind":"dictation","created":5,"app":"","category":"other")";
  struct Row {
    const char* name;
    std::string text;
  };
  // Repeated known keys are refused, although repeated unknown keys are ignored. created must be
  // an integer that fits 64 bits. A leading byte-order mark, a comment, text after the value and
  // bad UTF-8, even in an ignored key, are all errors.
  const std::vector<Row> rows = {
      {"five values", R"(["1","dictation",5,"","other"])"},
      {"seven values", R"(["1","dictation",5,"","other",1.0,1])"},
      {"missing key", "{" + fields + "}"},
      {"repeated key", "{" + fields + R"(,"seconds":1,"seconds":1})"},
      {"repeated key of a string", "{" + fields + R"(,"seconds":1,"app":"x"})"},
      {"created not an integer", R"(["1","dictation",5.0,"","other",1])"},
      {"created too large", R"(["1","dictation",9223372036854775808,"","other",1])"},
      {"created as a string", R"(["1","dictation","5","","other",1])"},
      {"id as a number", R"([1,"dictation",5,"","other",1])"},
      {"seconds as a string", R"(["1","dictation",5,"","other","1"])"},
      {"a field as an object", "{" + fields + R"(,"seconds":{}})"},
      {"an array element as an array", R"(["1","dictation",5,[],"other",1])"},
      {"null", R"(["1",null,5,"","other",1])"},
      {"trailing text", "{" + fields + R"(,"seconds":1} x)"},
      {"two values", "{" + fields + R"(,"seconds":1}{})"},
      {"a scalar", "\"1\""},
      {"empty", ""},
      {"byte-order mark", "\xEF\xBB\xBF{" + fields + R"(,"seconds":1})"},
      {"invalid UTF-8 in a string", "{" + fields + ",\"seconds\":1,\"x\":\"\xff\"}"},
      {"a comment", "{" + fields + R"(,"seconds":1 /* no */})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parse_meta(row.text).ok());
  }
  // The same fields plus seconds do parse, so every refusal above comes from that row's own
  // change.
  EXPECT_TRUE(parse_meta("{" + fields + R"(,"seconds":1})").ok());
}

}  // namespace
}  // namespace orvale
