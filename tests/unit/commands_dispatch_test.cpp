// The dispatcher: which names it takes, how arguments are decoded, and that every handled call
// gets exactly one answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/http_client.h"
#include "core/app/config.h"
#include "core/commands/command_args.h"
#include "core/settings/settings_store.h"
#include "support/app_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

using testing::AppRig;
using testing::invoke;

// Arguments that every command accepts, so that each name can be called.
struct NamedCall {
  // Compared byte for byte by the dispatcher, so it must match a handled name exactly.
  const char* name;
  // Arguments that decode for this command; with the offline endpoint the call may still fail, but
  // never while decoding.
  Json args;
};

// The size check in EveryCommandIsHandledAndAnsweredOnce pins this list at 30 entries, so adding
// or removing a name here means changing that number too.
std::vector<NamedCall> every_command() {
  return {
      {"get_state", Json::object()},
      {"save_settings", {{"settings", Json::object()}}},
      {"accept_terms", {{"version", "1.0"}, {"language", "en"}}},
      {"login", Json::object()},
      {"logout", Json::object()},
      {"stats", Json::object()},
      {"history", {{"query", ""}}},
      {"history_audio", {{"id", 1}}},
      {"retry_history", {{"id", 1}}},
      {"delete_history", {{"id", 1}}},
      {"clear_history", Json::object()},
      {"set_liked", {{"id", 1}, {"liked", true}}},
      {"groups", Json::object()},
      {"set_group", {{"id", 1}, {"group", "g"}}},
      {"copy_text", {{"text", "t"}}},
      {"summarize", {{"id", 1}}},
      {"meeting_start", Json::object()},
      {"meeting_stop", Json::object()},
      {"entries", {{"kind", "dictionary"}}},
      {"save_entry", {{"kind", "dictionary"}, {"entry", {{"phrase", "p"}}}}},
      {"delete_entry", {{"kind", "dictionary"}, {"id", 1}}},
      {"scratchpad", Json::object()},
      {"save_scratchpad", {{"text", "t"}}},
      {"microphones", Json::object()},
      {"mic_test_start", {{"mic", ""}}},
      {"mic_test_stop", Json::object()},
      {"pending_list", Json::object()},
      {"pending_delete", {{"id", "1"}}},
      {"pending_retry", Json::object()},
      {"open_url", {{"url", "https://kestrune.com/orvale/help"}}},
  };
}

// Gives each test default settings and a server endpoint that fails quickly, so commands that
// reach the network answer with an error instead of waiting.
class DispatchTest : public ::testing::Test {
 protected:
  // Replaces whatever settings the rig started with, so every command sees the defaults.
  void SetUp() override {
    *rig.state.settings.lock() = settings_default();
    // Server calls go to a loopback port where nothing listens: offline at once.
    rig.app.api = ApiEndpoint{HttpClient::create(default_http_options(AppConfig{})).value(),
                              "https://127.0.0.1:9/api/dictation"};
  }
  // Constructed anew for each test, as gtest makes a new fixture object per test.
  AppRig rig;
};

TEST_F(DispatchTest, EveryCommandIsHandledAndAnsweredOnce) {
  const auto commands = every_command();
  // Stops at once if the list has lost or gained entries, since the loop would otherwise check
  // fewer names without saying so.
  ASSERT_EQ(commands.size(), 30u);
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    // invoke records whether the name was handled, the first answer and how many answers arrived.
    auto called = invoke(rig.app, command.name, command.args);
    EXPECT_TRUE(called.handled);
    ASSERT_TRUE(called.answer.has_value());
    // A second answer on the same channel would show here as a count of 2.
    EXPECT_EQ(called.answers, 1u);
    // A decoding failure would name the command; these arguments all decode.
    if (!called.answer->ok()) {
      // Failures such as an unreachable server are allowed; only a decoding error, whose message
      // contains this text, fails the test.
      EXPECT_EQ(called.answer->message().find("invalid args"), std::string::npos);
    }
  }
}

TEST_F(DispatchTest, NamesMatchExactly) {
  // Near misses: other case, surrounding blanks, one letter short or extra, a hyphen for the
  // underscore, empty text and a trailing newline.
  for (const char* name : {"Stats", "stats ", " stats", "stat", "statss", "STATS", "history_audi", "open-url",
                           "get_stat", "", "save_scratchpads", "x", "pending_retry\n"}) {
    SCOPED_TRACE(name);
    bool answered = false;
    CommandCall call{name, Json::object(), [&](CommandAnswer) { answered = true; }};
    // An unknown name returns false without calling the answer callback.
    EXPECT_FALSE(dispatch_command(rig.app, std::move(call)));
    EXPECT_FALSE(answered);
  }
  // A name with a NUL byte inside is a different name.
  CommandCall call{std::string("stats\0", 6), Json::object(), [](CommandAnswer) {}};
  // The length 6 keeps the trailing NUL, so the dispatcher compares six bytes against the five of
  // stats.
  EXPECT_FALSE(dispatch_command(rig.app, std::move(call)));
}

TEST_F(DispatchTest, HandleInvokePassesTheCallOn) {
  bool answered = false;
  // A fresh store has no groups, so the answer is the empty JSON array text.
  EXPECT_TRUE(handle_invoke(rig.app, CommandCall{"groups", Json::object(), [&](CommandAnswer a) {
                                                  answered = a.ok() && a.value() == "[]";
                                                }}));
  EXPECT_TRUE(answered);
  // An unknown name is reported as not handled, the same as with dispatch_command.
  EXPECT_FALSE(handle_invoke(rig.app, CommandCall{"nope", Json::object(), [](CommandAnswer) {}}));
}

// One row of the strict decoding table; its error field has three meanings, read in the loop
// below.
struct KindCase {
  const char* label;
  const char* command;
  Json args;
  const char* error;  // expected text; "" when the call succeeds
};

TEST_F(DispatchTest, ArgumentKindsAreStrict) {
  // Covers integer form and range, null versus missing, booleans given as numbers or text,
  // optional keys, key case, extra keys, arguments that are not an object, and both shapes of a
  // dictionary entry. A required key set to null counts as missing, while an optional one set to
  // null counts as absent. 9223372036854775808 is one above the largest signed 64-bit value, so it
  // is refused while both bounds pass.
  const std::vector<KindCase> cases = {
      {"integer as a digit string", "history_audio", {{"id", "5"}},
       "invalid args `id` for command `history_audio`: expected an integer, found a string"},
      {"integer with a fraction", "history_audio", Json::parse(R"({"id":5.0})"),
       "invalid args `id` for command `history_audio`: expected an integer, found a number with a fraction or an "
       "exponent"},
      {"integer with an exponent", "delete_history", Json::parse(R"({"id":1e2})"),
       "invalid args `id` for command `delete_history`: expected an integer, found a number with a fraction or an "
       "exponent"},
      {"integer above the signed range", "delete_history", Json::parse(R"({"id":9223372036854775808})"),
       "invalid args `id` for command `delete_history`: expected an integer, found an integer out of range"},
      {"largest integer", "delete_history", Json::parse(R"({"id":9223372036854775807})"), ""},
      {"smallest integer", "delete_history", Json::parse(R"({"id":-9223372036854775808})"), ""},
      {"integer null", "delete_history", {{"id", nullptr}},
       "invalid args `id` for command `delete_history`: missing required key"},
      {"integer missing", "set_liked", {{"liked", true}},
       "invalid args `id` for command `set_liked`: missing required key"},
      {"flag as 1", "set_liked", {{"id", 1}, {"liked", 1}},
       "invalid args `liked` for command `set_liked`: expected a boolean, found an integer"},
      {"flag as text", "set_liked", {{"id", 1}, {"liked", "true"}},
       "invalid args `liked` for command `set_liked`: expected a boolean, found a string"},
      {"first failing argument is named", "set_liked", {{"id", "x"}, {"liked", 1}},
       "invalid args `id` for command `set_liked`: expected an integer, found a string"},
      {"text as a number", "copy_text", {{"text", 5}},
       "invalid args `text` for command `copy_text`: expected a string, found an integer"},
      {"text missing", "open_url", Json::object(), "invalid args `url` for command `open_url`: missing required key"},
      {"optional text null", "history", {{"query", ""}, {"kind", nullptr}, {"group", nullptr}}, ""},
      {"optional text of the wrong type", "history", {{"query", ""}, {"kind", 3}},
       "invalid args `kind` for command `history`: expected a string, found an integer"},
      {"optional flag null", "history", {{"query", ""}, {"liked", nullptr}}, ""},
      {"optional flag as 0", "history", {{"query", ""}, {"liked", 0}},
       "invalid args `liked` for command `history`: expected a boolean, found an integer"},
      {"query missing", "history", Json::object(), "invalid args `query` for command `history`: missing required key"},
      {"key in another case", "copy_text", {{"Text", "t"}},
       "invalid args `text` for command `copy_text`: missing required key"},
      {"extra members ignored", "save_scratchpad", {{"text", "t"}, {"other", {1, 2}}, {"x", nullptr}}, ""},
      {"arguments not an object", "copy_text", Json::array({"t"}),
       "invalid args `text` for command `copy_text`: missing required key"},
      {"settings not a record", "save_settings", {{"settings", "x"}}, nullptr},
      {"settings missing", "save_settings", Json::object(),
       "invalid args `settings` for command `save_settings`: missing required key"},
      {"entry without phrase", "save_entry", {{"kind", "dictionary"}, {"entry", {{"id", 0}}}},
       "invalid args `entry` for command `save_entry`: missing field `phrase`"},
      {"entry phrase null", "save_entry", {{"kind", "dictionary"}, {"entry", {{"phrase", nullptr}}}},
       "invalid args `entry` for command `save_entry`: field `phrase`: expected a string, found null"},
      {"entry id as text", "save_entry", {{"kind", "dictionary"}, {"entry", {{"phrase", "p"}, {"id", "1"}}}},
       "invalid args `entry` for command `save_entry`: field `id`: expected an integer, found a string"},
      {"entry array of two", "save_entry", {{"kind", "dictionary"}, {"entry", {0, "p"}}}, ""},
      {"entry array of one", "save_entry", {{"kind", "dictionary"}, {"entry", {0}}},
       "invalid args `entry` for command `save_entry`: expected an array of 2 or 3 elements, found 1"},
      {"entry array of four", "save_entry", {{"kind", "dictionary"}, {"entry", {0, "p", "r", "x"}}},
       "invalid args `entry` for command `save_entry`: expected an array of 2 or 3 elements, found 4"},
      {"task command decodes too", "summarize", {{"id", true}},
       "invalid args `id` for command `summarize`: expected an integer, found a boolean"},
      {"retry decodes first", "retry_history", Json::object(),
       "invalid args `id` for command `retry_history`: missing required key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case must be handled and answered once, whether it decodes or not.
    auto called = invoke(rig.app, c.command, c.args);
    ASSERT_TRUE(called.handled);
    ASSERT_TRUE(called.answer.has_value());
    EXPECT_EQ(called.answers, 1u);
    // nullptr means the call must fail with the settings decoding prefix, while the rest of the
    // message is left open.
    if (c.error == nullptr) {
      ASSERT_FALSE(called.answer->ok());
      // rfind from position 0 returns 0 only when the message starts with the prefix.
      EXPECT_EQ(called.answer->message().rfind("invalid args `settings` for command `save_settings`: ", 0), 0u)
          << called.text();
    } else if (*c.error == '\0') {
      // Empty text means decoding passes and the command itself must succeed too.
      EXPECT_TRUE(called.answer->ok()) << called.text();
    } else {
      // text() renders a failure as "error: " followed by the message.
      EXPECT_EQ(called.text(), std::string("error: ") + c.error);
    }
  }
}

// A refused call must not run its command: the row survives and its liked flag stays false.
TEST_F(DispatchTest, RefusedArgumentsChangeNothing) {
  {
    // The guard is released at the end of this block, before invoke runs commands that take the
    // same lock.
    auto db = rig.state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(),
                           "INSERT INTO history(id,created,kind,text) VALUES(7,1,'dictation','kept')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  // 1 is not a boolean, so the row must not become liked.
  EXPECT_FALSE(invoke(rig.app, "set_liked", {{"id", 7}, {"liked", 1}}).ok());
  // A string id is refused, so row 7 is not deleted.
  EXPECT_FALSE(invoke(rig.app, "delete_history", {{"id", "7"}}).ok());
  auto listed = invoke(rig.app, "history", {{"query", ""}}).json();
  ASSERT_EQ(listed.size(), 1u);
  // The row was inserted without a liked value and lists as false.
  EXPECT_EQ(listed[0]["liked"], false);
}

// get_state runs as a task: dispatch_command returns once the call is taken, and each AnswerLog
// waits for its own answer.
TEST_F(DispatchTest, TwoConcurrentTaskCommandsAreBothAnswered) {
  testing::AnswerLog first, second;
  ASSERT_TRUE(dispatch_command(rig.app, CommandCall{"get_state", Json::object(), first.channel()}));
  ASSERT_TRUE(dispatch_command(rig.app, CommandCall{"get_state", Json::object(), second.channel()}));
  // wait can return an empty result when no answer arrives, which the asserts below catch.
  auto a = first.wait();
  auto b = second.wait();
  ASSERT_TRUE(a && a->ok());
  ASSERT_TRUE(b && b->ok());
  // No login has happened in this rig, so both answers report signedIn false.
  EXPECT_EQ(Json::parse(a->value())["signedIn"], false);
  EXPECT_EQ(Json::parse(b->value())["signedIn"], false);
  // Each channel got exactly one answer even though the two tasks ran side by side.
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(second.count(), 1u);
}

// Answers are JSON without spaces and with newlines escaped; a successful save_entry answers null.
TEST_F(DispatchTest, AnswersAreCompactJson) {
  auto called = invoke(rig.app, "save_entry", {{"kind", "snippets"}, {"entry", {{"phrase", "sig"}, {"replacement", "Best,\nMe"}}}});
  ASSERT_TRUE(called.ok()) << called.text();
  EXPECT_EQ(called.text(), "null");
  auto listed = invoke(rig.app, "entries", {{"kind", "snippets"}});
  ASSERT_TRUE(listed.ok());
  // The store assigns the id, so it is read back before the expected text is built.
  auto id = listed.json()[0]["id"].get<std::int64_t>();
  EXPECT_EQ(listed.text(), "[{\"id\":" + std::to_string(id) + ",\"phrase\":\"sig\",\"replacement\":\"Best,\\nMe\"}]");
}

}  // namespace
}  // namespace orvale
