/*
 * These tests drive finish_meeting directly over an EngineRig, checking the history row it stores,
 * the events it sends and when it asks the server for a summary. Each call stores the row with
 * history-changed and reports status done "meeting"; only when a summary is asked for and answered
 * does a second history-changed follow, with the summary on the row. The fixture answers summarize
 * with "Decisions." unless a test registers another reply.
 */
#include <gtest/gtest.h>

#include "core/engine/meeting_finish.h"
#include "core/store/history_rows.h"
#include "engine_rig.h"

namespace orvale {
namespace {

using testing::json_reply;
using testing::status_of;

class MeetingFinishTest : public testing::EngineRig {
 protected:
  MeetingFinishTest() {
    server.server.on("POST", "/api/dictation/app/summarize", json_reply(200, Json{{"text", "Decisions."}}));
  }
};

TEST_F(MeetingFinishTest, ASummaryOnlyForAStoredLongMeetingWithPolish) {
  struct Row {
    const char* name;
    double seconds;
    bool save_history;
    bool polish;
    std::string cleanup;
    std::string ui_language;
    std::optional<std::string> language;  // of the summary request; none: not asked for
  };
  // Read from the rows: a summary is asked for only above 60 seconds, with history saved, polish
  // on and cleanup other than "none". Its language is ui_language, except that "auto" and "" are
  // both sent as "".
  const std::vector<Row> rows = {
      {"61 s", 61, true, true, "medium", "en", "en"},
      {"exactly 60 s", 60, true, true, "medium", "en", std::nullopt},
      {"polish off", 61, true, false, "medium", "en", std::nullopt},
      {"cleanup none", 61, true, true, "none", "en", std::nullopt},
      {"history off: no row", 61, false, true, "medium", "en", std::nullopt},
      {"language auto", 61, true, true, "medium", "auto", ""},
      {"language empty", 61, true, true, "light", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Settings settings = settings_default();
    settings.save_history = row.save_history;
    settings.polish = row.polish;
    settings.cleanup = row.cleanup;
    settings.ui_language = row.ui_language;
    *rig.state.settings.lock() = settings;
    // The fixture lives across rows, so events are cleared and the summarize count taken as a
    // baseline for each row.
    rig.events.clear();
    const auto asked = bodies("app/summarize").size();

    const auto id = finish_meeting(rig.app, "we met", kToken, settings, row.seconds).value();

    // With save_history off no row is stored and the id is not positive, yet the events below are
    // the same.
    EXPECT_EQ(id > 0, row.save_history);
    const auto sent = bodies("app/summarize");
    std::vector<std::string> expected_events = {"history-changed", "status"};
    if (row.language) {
      ASSERT_EQ(sent.size(), asked + 1);
      EXPECT_EQ(sent.back(), (Json{{"language", *row.language}, {"transcript", "we met"}}));
      expected_events.push_back("history-changed");
    } else {
      EXPECT_EQ(sent.size(), asked);
    }
    EXPECT_EQ(event_names(), expected_events);
    EXPECT_EQ(statuses(), std::vector<Json>{status_of("done", "meeting")});
    if (id > 0) {
      const auto stored = get_history_entry(rig.state, id);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->kind, "meeting");
      EXPECT_EQ(stored->text, "we met");
      EXPECT_EQ(stored->raw, "we met");
      EXPECT_EQ(stored->app, "");
      EXPECT_EQ(stored->seconds, row.seconds);
      EXPECT_EQ(stored->summary, row.language ? "Decisions." : "");
    }
  }
}

TEST_F(MeetingFinishTest, AFailedSummaryChangesNothing) {
  // Registered after the fixture's reply, this one is used, so the summary fails.
  server.server.on("POST", "/api/dictation/app/summarize", json_reply(503, Json::object()));
  const auto id = finish_meeting(rig.app, "we met", kToken, settings_default(), 120).value();
  ASSERT_GT(id, 0);
  EXPECT_EQ(get_history_entry(rig.state, id)->summary, "");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "status"}));
}

TEST_F(MeetingFinishTest, AnEmptySummaryIsStoredToo) {
  server.server.on("POST", "/api/dictation/app/summarize", json_reply(200, Json{{"text", ""}}));
  const auto id = finish_meeting(rig.app, "we met", kToken, settings_default(), 120).value();
  // Unlike a failed request, an empty text counts as an answer and sends the second
  // history-changed.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history-changed", "status", "history-changed"}));
  EXPECT_EQ(get_history_entry(rig.state, id)->summary, "");
}

}  // namespace
}  // namespace orvale
