// The statistics: words, the week, minutes and words per minute, streaks, the heat map and the
// categories, from rows built here and from the real store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/stats.h"
#include "support/app_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

// kNow lies late in its UTC day, so a row placed a few milliseconds into kToday (see on_day) is
// older than kNow and is neither in the future nor outside the week.
constexpr std::int64_t kNow = 1'700'000'000'000;  // a day index of 19675, 22:13 UTC
// Integer division turns kNow into its day index; compute_stats reports the same number as
// "today", and it is the day of the heat map's last slot.
constexpr std::int64_t kToday = kNow / kDayMs;

// The defaults of zero seconds, zero fixes and an empty category let each case set only the fields
// it checks.
StatsRow row(std::string kind, std::string text, std::int64_t created, double seconds = 0, std::int64_t fixes = 0,
             std::string category = "") {
  return StatsRow{std::move(kind), std::move(text), created, seconds, fixes, std::move(category)};
}

// The row lies 5 ms into the given day, so for a day of zero or more its day index is exactly that
// day: for example on_day(kToday - 1) lands on kToday - 1, not on a neighbour.
StatsRow on_day(std::int64_t day, std::string text = "a") { return row("dictation", std::move(text), day * kDayMs + 5); }

// A word is a run of code points outside Unicode White_Space: the cases show that zero-width and
// information-separator characters join words, while ill-formed bytes count as word characters.
TEST(StatsWords, CountsRunsOutsideWhiteSpace) {
  struct Case {
    const char* text;
    std::size_t words;
  } cases[] = {
      {"", 0},
      {" \t\n", 0},
      {" \n  a  b", 2},
      {"one", 1},
      {"a\u00a0b\u2003c\u3000d", 4},      // no-break, em and ideographic spaces separate
      {"a\u200bb", 1},                    // zero-width space is not White_Space
      {"x\u0085y\u2028z\u2029w\u202fv\u205fu\u1680t", 7},
      {"a\x1c" "b", 1},                   // information separators are not White_Space
      {"\xff\xfe zz", 2},                 // ill-formed bytes belong to words
      {"Straße über Ωμέγα", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_words(c.text), c.words);
  }
}

TEST(Stats, NoRows) {
  // Even with no rows every key is present: heat is 182 zeros and "today" still comes from now.
  // Minutes and wpm are printed as floats ("0.0") while the counts are integers, and the keys come
  // out in alphabetical order.
  Json stats = compute_stats({}, kNow);
  EXPECT_EQ(dump_compact(stats),
            "{\"categories\":{},\"count\":0,\"fixes\":0,\"heat\":" + dump_compact(Json(std::vector<int>(182, 0))) +
                ",\"longest\":0,\"meetings\":0,\"minutes\":0.0,\"streak\":0,\"today\":" + std::to_string(kToday) +
                ",\"week\":0,\"words\":0,\"wpm\":0.0}");
}

TEST(Stats, MinutesAndWordsPerMinute) {
  struct Case {
    const char* label;
    std::vector<double> seconds;
    std::string text;
    const char* minutes;
    const char* wpm;
  } cases[] = {
      {"29 s gives no wpm", {10, 19}, std::string(200, 'a') + " b c", "0.0", "0.0"},
      {"31 s with 100 words", {31}, "", "1.0", "194.0"},
      {"90 s rounds half up", {90}, "w", "2.0", "1.0"},
      {"89.9 s", {89.9}, "w", "1.0", "1.0"},
      {"exactly 30 s", {30}, "w w", "1.0", "0.0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<StatsRow> rows;
    std::string text = c.text;
    // An empty case text stands for 100 copies of "word ", so the 31 s case has 100 words. The 29
    // s text has only 3 words, because the 200 letters form one run.
    if (text.empty())
      for (int i = 0; i < 100; ++i) text += "word ";
    for (std::size_t i = 0; i < c.seconds.size(); ++i)
      rows.push_back(row("dictation", i == 0 ? text : "", kNow - 1000, c.seconds[i]));
    Json stats = compute_stats(rows, kNow);
    EXPECT_EQ(dump_compact(stats["minutes"]), c.minutes);
    EXPECT_EQ(dump_compact(stats["wpm"]), c.wpm);
  }
}

// Traced: the streak counts consecutive active days back from today or, if today is idle, from
// yesterday. With today and two days ago, yesterday is missing, so the streak is 1. With the
// latest day at kToday - 2 the streak is 0, while longest is still 2. Two rows on one day count as
// a single day.
TEST(Stats, Streaks) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> days;
    std::int64_t streak;
    std::int64_t longest;
  } cases[] = {
      {"yesterday and the day before", {kToday - 1, kToday - 2}, 2, 2},
      {"today and two days ago", {kToday, kToday - 2}, 1, 1},
      {"a gap of two days", {kToday - 2, kToday - 3}, 0, 2},
      {"today and the four before", {kToday, kToday - 1, kToday - 2, kToday - 3, kToday - 4}, 5, 5},
      {"days 100 to 102 and 110, 111", {100, 101, 102, 110, 111}, 0, 3},
      {"same day twice", {kToday, kToday}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<StatsRow> rows;
    for (auto day : c.days) rows.push_back(on_day(day));
    Json stats = compute_stats(rows, kNow);
    EXPECT_EQ(stats["streak"], c.streak);
    EXPECT_EQ(stats["longest"], c.longest);
  }
}

TEST(Stats, BlankTextStillMakesItsDayActive) {
  // A blank text gives zero words, but its day still extends the streak; heat holds words per day,
  // so today's slot 181 is 0 while yesterday's slot 180 holds 2.
  Json stats = compute_stats({on_day(kToday, " \n "), on_day(kToday - 1, "two words")}, kNow);
  EXPECT_EQ(stats["words"], 2);
  EXPECT_EQ(stats["streak"], 2);
  EXPECT_EQ(stats["heat"][181], 0);
  EXPECT_EQ(stats["heat"][180], 2);
}

// A row counts toward the week while its age is below kWeekMs. A negative age (a future row)
// counts, and an age of exactly kWeekMs does not.
TEST(Stats, WeekBounds) {
  struct Case {
    const char* label;
    std::int64_t age_ms;
    std::int64_t week;
  } cases[] = {
      {"7 days less 1 ms", kWeekMs - 1, 1},
      {"exactly 7 days", kWeekMs, 0},
      {"in the future", -kDayMs * 3, 1},
      {"just now", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json stats = compute_stats({row("dictation", "w", kNow - c.age_ms)}, kNow);
    EXPECT_EQ(stats["week"], c.week);
    EXPECT_EQ(stats["words"], 1);
  }
}

TEST(Stats, HeatCoversTheLast182Days) {
  // Slot 0 is kToday - 181 and slot 181 is kToday. The rows at kToday - 182 and kToday + 1 fall
  // outside the map, so the sum is 3 + 2 = 5.
  std::vector<StatsRow> rows = {on_day(kToday, "a b c"), on_day(kToday - 181, "a b"), on_day(kToday - 182, "x"),
                                on_day(kToday + 1, "future")};
  Json stats = compute_stats(rows, kNow);
  ASSERT_EQ(stats["heat"].size(), 182u);
  EXPECT_EQ(stats["heat"][0], 2);
  EXPECT_EQ(stats["heat"][181], 3);
  std::int64_t sum = 0;
  for (const auto& v : stats["heat"]) sum += v.get<std::int64_t>();
  EXPECT_EQ(sum, 5);
}

TEST(Stats, DayIndexTruncatesTowardZero) {
  // A row 1 ms before the epoch lies on day 0 by truncation, as does one just after it.
  EXPECT_EQ(compute_stats({row("dictation", "a", -1), row("dictation", "b", 1)}, kNow)["longest"], 1);
}

TEST(Stats, KindsAndCategories) {
  // Categories are tallied only for kind exactly "dictation", which is case-sensitive, so
  // "Dictation" is left out, and an empty category becomes "other". The words (2+1+3+1+1 = 8) and
  // fixes (1+0+2+3+0 = 6) cover all kinds. Minutes count only dictation seconds, 40 + 20 = 60. The
  // expected meetings count of 3 matches the three rows whose kind is not exactly "dictation".
  std::vector<StatsRow> rows = {
      row("dictation", "one two", kNow - 10, 40, 1, "email"),
      row("dictation", "three", kNow - 10, 20, 0, ""),
      row("transform", "four five six", kNow - 10, 100, 2, "email"),
      row("meeting", "seven", kNow - 10, 1000, 3, "work"),
      row("Dictation", "eight", kNow - 10, 500, 0, "docs"),
  };
  Json stats = compute_stats(rows, kNow);
  EXPECT_EQ(dump_compact(stats["categories"]), R"({"email":1,"other":1})");
  EXPECT_EQ(stats["meetings"], 3);
  EXPECT_EQ(stats["count"], 5);
  EXPECT_EQ(stats["words"], 8);
  EXPECT_EQ(stats["week"], 8);
  EXPECT_EQ(stats["fixes"], 6);
  EXPECT_EQ(dump_compact(stats["minutes"]), "1.0");  // 60 s of dictation
  EXPECT_EQ(dump_compact(stats["wpm"]), "3.0");      // 3 dictated words in one minute
}

TEST(StatsCommand, ReadsTheStoreAndSkipsUnreadableRows) {
  testing::AppRig rig;
  const std::int64_t now = rig.clock.now_ms();
  {
    auto db = rig.state.db.lock();
    // t is one second before the rig clock's now, so the rows that are kept fall on today's day
    // index, which the streak of 1 relies on.
    const std::string t = std::to_string(now - 1000);
    // Rows are dropped when their text is a blob, when seconds or fixes hold non-numeric text, or
    // when created is not an integer. Integer seconds are accepted. Three rows remain, with 2 + 3
    // + 2 = 7 words and 2 + 1 = 3 fixes.
    const std::string sql =
        "INSERT INTO history(created,kind,text,seconds,fixes,category) VALUES"
        "(" + t + ",'dictation','hello there',60,2,'email'),"
        "(" + t + ",'dictation',X'6869',60,0,''),"      // a blob where the text belongs
        "(" + t + ",'dictation','x','long',0,''),"      // seconds that are not a number
        "(" + t + ",'dictation','y',5,'two',''),"       // fixes that are not an integer
        "('today','dictation','z',5,0,''),"             // a creation time that is not an integer
        "(" + t + ",'meeting','a b c',30,1,''),"
        "(" + t + ",'dictation','int seconds',30,0,'work');";
    // sqlite3_exec runs the whole multi-row INSERT with no callback; the assertion stops the test
    // if any row was rejected.
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // The command goes through the app's own dispatch, so the check also covers the JSON text it
  // answers with.
  auto called = testing::invoke(rig.app, "stats");
  ASSERT_TRUE(called.ok()) << called.text();
  Json stats = called.json();
  EXPECT_EQ(stats["count"], 3);
  EXPECT_EQ(stats["words"], 7);
  EXPECT_EQ(stats["fixes"], 3);
  EXPECT_EQ(stats["meetings"], 1);
  EXPECT_EQ(dump_compact(stats["categories"]), R"({"email":1,"work":1})");
  // The dictation seconds are 60 + 30 = 90, which is 1.5 minutes and rounds to 2.0. That gives (2
  // + 2) / 1.5 = 2.67, which rounds to 3.0 wpm.
  EXPECT_EQ(dump_compact(stats["minutes"]), "2.0");
  EXPECT_EQ(dump_compact(stats["wpm"]), "3.0");  // 4 words in 1.5 minutes
  EXPECT_EQ(stats["today"], now / kDayMs);
  EXPECT_EQ(stats["streak"], 1);
  // Keys in alphabetical order, compact.
  EXPECT_EQ(called.text().rfind("{\"categories\":", 0), 0u);
}

TEST(StatsCommand, BrokenTableAnswersTheDatabaseError) {
  testing::AppRig rig;
  {
    auto db = rig.state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(), "DROP TABLE history", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // A failing query gives "error: " followed by SQLite's own message, with no stats JSON.
  EXPECT_EQ(testing::invoke(rig.app, "stats").text(), "error: no such table: history");
}

}  // namespace
}  // namespace orvale
