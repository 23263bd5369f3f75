/*
 * Decodes the text the page sends into a command name and its arguments, checked against a table
 * of cases. The name must be a JSON string, and it may be empty or hold a NUL. Arguments that are
 * missing or null become an empty object, arguments of any other type are passed on unchanged, and
 * unknown keys are ignored. Text that is not a single JSON object, or that has invalid UTF-8,
 * fails with the one message "Invalid call.".
 */
#include <gtest/gtest.h>

#include "core/commands/page_message.h"

namespace orvale {
namespace {

TEST(DecodePageMessage, NameAndArguments) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> command;  // none: "Invalid call."
    // Defaults to an empty object so the cases without arguments can leave this out.
    Json args = Json::object();
  };
  const std::vector<Case> cases = {
      {"name and args", R"({"name":"history","args":{"query":"x","limit":3}})", "history",
       Json{{"query", "x"}, {"limit", 3}}},
      {"no args", R"({"name":"stats"})", "stats"},
      {"null args", R"({"name":"stats","args":null})", "stats"},
      {"args of another type are passed on", R"({"name":"stats","args":[1]})", "stats", Json::array({1})},
      {"unknown keys ignored", R"({"args":{},"name":"x","other":true})", "x"},
      {"empty name", R"({"name":""})", ""},
      {"name with a NUL", std::string(R"({"name":"a\u0000b"})"), std::string("a\0b", 3)},
      {"name a number", R"({"name":5})", std::nullopt},
      {"no name", R"({"args":{}})", std::nullopt},
      {"an array", R"(["history",{}])", std::nullopt},
      {"not JSON", "history", std::nullopt},
      {"JSON with trailing text", R"({"name":"x"} {})", std::nullopt},
      {"invalid UTF-8 in the name", "{\"name\":\"\xff\"}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = decode_page_message(c.text);
    // Prints the decoded name on success or the error message on failure, so a mismatch shows what
    // came back.
    ASSERT_EQ(message.ok(), c.command.has_value()) << (message ? message->name : message.message());
    if (!message) {
      EXPECT_EQ(message.message(), "Invalid call.");
      continue;
    }
    EXPECT_EQ(message->name, *c.command);
    EXPECT_EQ(message->args, c.args);
  }
}

}  // namespace
}  // namespace orvale
