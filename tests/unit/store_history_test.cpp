/*
 * Exercises the history row functions on a store that StoreFixture opens: inserting plain,
 * recorded and failed rows, setting summaries, filtered queries, reading single entries and the
 * JSON form of HistoryItem. Tests call the functions through the fixture's state and clock, then
 * check the outcome with get_history_entry or by reading columns directly through scalar. Reading
 * columns directly also reaches category and fixes, which HistoryItem does not carry. Table-driven
 * cases wrap each run in SCOPED_TRACE so a failure names its case. QueryHistory seeds eight fixed
 * rows for the filter cases, and UnreadableRows creates a loosely typed table before the store
 * opens so that rows can hold values of the wrong storage type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "core/store/history_rows.h"
#include "store_fixture.h"

namespace orvale {
namespace {

using testing::StoreFixture;

// Adds nothing to StoreFixture; it only groups the row tests under one name.
class HistoryRows : public StoreFixture {};

TEST_F(HistoryRows, InsertStoresTheRowAsGiven) {
  // After state the arguments are kind, text, raw, app, category, seconds and the clock, as the
  // HistoryItem compared below and the category column show.
  auto id = insert_history(state, "dictation", "  Hello world. ", "hello  world", "Mail", "email", 3.25, clock);
  ASSERT_TRUE(id.ok()) << id.message();
  // A stored row yields a positive id; elsewhere zero marks a row that was skipped.
  ASSERT_GT(*id, 0);
  auto row = get_history_entry(state, *id);
  ASSERT_TRUE(row.has_value());
  // Texts are not trimmed; created comes from the clock.
  EXPECT_EQ(*row, (HistoryItem{*id, clock.now_ms(), "dictation", "  Hello world. ", "hello  world", "Mail", 3.25,
                               "", false, "", false, false}));
  // Category is stored in its own column but is not one of the twelve HistoryItem fields, so it is
  // read with SQL.
  EXPECT_EQ(scalar("SELECT category FROM history"), "email");
  // The raw words hello and world against the text words Hello and world. differ only in the full
  // stop, since case and spacing do not count (see FixesColumnCountsChangedWords), giving 1.
  EXPECT_EQ(scalar("SELECT fixes FROM history"), "1");
}

TEST_F(HistoryRows, ARecordingIsStoredOnceAndFoundByItsId) {
  // Before any row carries this recording id, the lookup succeeds and answers false.
  EXPECT_EQ(history_holds_recording(state, "1700000000000").value(), false);
  auto plain = insert_history(state, "dictation", "no recording", "", "", "other", 1, clock);
  ASSERT_TRUE(plain.ok());
  // A plain insert leaves the recording column as SQL NULL, which scalar shows as "NULL".
  EXPECT_EQ(scalar("SELECT recording FROM history"), "NULL");

  auto first = insert_recorded_history(state, "1700000000000", "dictation", "said once", "", "", "other", 1, clock);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(history_holds_recording(state, "1700000000000").value(), true);
  // The lookup is exact: an id one higher is not found.
  EXPECT_EQ(history_holds_recording(state, "1700000000001").value(), false);

  auto again = insert_recorded_history(state, "1700000000000", "meeting", "said twice", "", "", "other", 1, clock);
  // Reusing a recording id fails even with a different kind and text, so this id still names only
  // the first recorded row.
  EXPECT_FALSE(again.ok());
  // Rows without a recording never clash.
  EXPECT_TRUE(insert_history(state, "dictation", "no recording", "", "", "other", 1, clock).ok());
  // Two plain rows and the first recorded row; the rejected insert added nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM history"), "3");
}

TEST_F(HistoryRows, BlankTextsAreNotStored) {
  struct Case {
    const char* name;
    const char* text;
    bool stored;
  } cases[] = {
      {"empty", "", false},
      {"blanks and line breaks", "  \n\t \r\n ", false},
      {"no-break and wide spaces", "\u00A0\u2003\u3000\u2028", false},
      {"zero-width space is a character", "\u200B", true},
      {"one letter among blanks", " \n x \n", true},
  };
  // Each case adds at most one row; the count below checks that exactly the two stored cases did.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blankness is judged on the text only; raw is "raw" in every case.
    auto id = insert_history(state, "dictation", c.text, "raw", "", "", 1, clock);
    ASSERT_TRUE(id.ok());
    // A blank text is not an error: the call succeeds and returns id 0 instead of a new row id.
    EXPECT_EQ(*id > 0, c.stored);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM history"), "2");
}

TEST_F(HistoryRows, SaveHistoryOffStoresOnlyFailedRows) {
  // The settings are reached through a lock whose temporary guard is released at the end of this
  // statement, before the inserts run.
  state.settings.lock()->save_history = false;
  auto skipped = insert_history(state, "dictation", "words", "words", "", "", 1, clock);
  ASSERT_TRUE(skipped.ok());
  // With save_history off, a normal insert is skipped the same way as a blank text: success with
  // id 0.
  EXPECT_EQ(*skipped, 0);

  // The arguments are kind, app, category and seconds; a failed row keeps no text or raw.
  auto failed = insert_failed_history(state, "meeting", "Call", "work", 61.5, clock);
  ASSERT_TRUE(failed.ok()) << failed.message();
  ASSERT_GT(*failed, 0);
  EXPECT_EQ(get_history_entry(state, *failed),
            (HistoryItem{*failed, clock.now_ms(), "meeting", "", "", "Call", 61.5, "", false, "", false, true}));
  // One query checks two columns: fixes 0 and category "work" concatenate to "0work".
  EXPECT_EQ(scalar("SELECT fixes||category FROM history"), "0work");
  // Only the failed row exists, so the skipped insert wrote nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM history"), "1");
}

TEST_F(HistoryRows, FixesColumnCountsChangedWords) {
  struct Case {
    const char* name;
    const char* raw;
    const char* text;
    const char* fixes;
  } cases[] = {
      {"case and spacing only", "hello   there  WORLD", "Hello there world", "0"},
      {"a full stop added", "hello there world", "Hello there world.", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds its own row, so fixes is read back by that row's id.
    auto id = insert_history(state, "dictation", c.text, c.raw, "", "", 1, clock);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(scalar("SELECT fixes FROM history WHERE id=" + std::to_string(*id)), c.fixes);
  }
}

TEST_F(HistoryRows, SummaryIsSetAndAMissingRowIsNoError) {
  auto id = insert_history(state, "meeting", "notes", "notes", "", "", 600, clock);
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(set_history_summary(state, *id, "Decided: ship it.").ok());
  EXPECT_EQ(get_history_entry(state, *id)->summary, "Decided: ship it.");
  // Updating an id that has no row is reported as success, and the check below shows the update
  // created no row.
  EXPECT_TRUE(set_history_summary(state, *id + 100, "nobody").ok());
  EXPECT_FALSE(get_history_entry(state, *id + 100).has_value());
}

TEST_F(HistoryRows, DatabaseErrorsAreReturnedWithTheirText) {
  // With the table gone, every call below hits a SQLite error.
  exec("DROP TABLE history");
  auto inserted = insert_history(state, "dictation", "t", "t", "", "", 1, clock);
  ASSERT_FALSE(inserted.ok());
  // The status carries SQLite's own message text.
  EXPECT_NE(inserted.message().find("no such table: history"), std::string::npos) << inserted.message();
  EXPECT_FALSE(insert_failed_history(state, "dictation", "", "", 1, clock).ok());
  EXPECT_FALSE(set_history_summary(state, 1, "s").ok());
  EXPECT_FALSE(query_history(state, "", "", false, "", 300).ok());
  // get_history_entry returns an optional with no status, so an error reads the same as a missing
  // row.
  EXPECT_FALSE(get_history_entry(state, 1).has_value());
}

TEST_F(HistoryRows, ConcurrentInsertsEachGetTheirOwnId) {
  // Four threads insert 40 rows each through the same state, 160 rows in all.
  constexpr int kThreads = 4, kEach = 40;
  // Each thread has its own result list, so no two threads write to the same vector.
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string text = "thread " + std::to_string(t) + " item " + std::to_string(i);
        // Odd i inserts a plain row and even i a failed one; a failed row keeps no text, so its
        // text is passed as the app.
        auto id = i % 2 ? insert_history(state, "dictation", text, text, "", "", 1, clock)
                        : insert_failed_history(state, "dictation", text, "", 1, clock);
        // Only successful inserts are recorded; the size check below requires all 40 per thread.
        if (id.ok()) got[t].emplace_back(*id, text);
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> ids;
  for (const auto& list : got) {
    ASSERT_EQ(list.size(), std::size_t{kEach});
    for (const auto& [id, text] : list) {
      ids.insert(id);
      auto row = get_history_entry(state, id);
      ASSERT_TRUE(row.has_value());
      // The column the insert used, app for failed rows and text otherwise, must hold what that
      // thread wrote under that id.
      EXPECT_EQ(row->failed ? row->app : row->text, text);
    }
  }
  // 160 distinct ids show that no two inserts shared an id.
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kEach});
}

class QueryHistory : public StoreFixture {
 protected:
  // Rows 6 and 7 share created 600, and the word zebra appears only in raw, app, summary or group,
  // never in text.
  void SetUp() override {
    StoreFixture::SetUp();
    // id, created, kind, text, liked, grp; raw/app/summary carry words that only they hold.
    exec(R"(INSERT INTO history(id,created,kind,text,raw,app,summary,liked,grp) VALUES
      (1, 100, 'dictation', 'Hello there',       'zebra', '', '', 0, ''),
      (2, 200, 'dictation', 'a cat sat',         '', 'Zebra app', '', 1, 'home'),
      (3, 300, 'meeting',   'cut the budget',    '', '', 'zebra summary', 1, 'work'),
      (4, 400, 'meeting',   'weekly sync',       '', '', '', 0, 'work'),
      (5, 500, 'transform', 'école 100% done',   '', '', '', 0, 'zebra'),
      (6, 600, 'meeting',   'plan for HELLO',    '', '', '', 1, 'work'),
      (7, 600, 'dictation', 'same time as six',  '', '', '', 0, ''),
      (8, 700, 'meeting',   'liked elsewhere',   '', '', '', 1, 'home'))");
  }

  // Runs query_history and keeps only the ids, in the order returned; a failed query fails the
  // test and yields an empty list.
  std::vector<std::int64_t> ids(std::string_view query, std::string_view kind, bool liked, std::string_view group,
                                std::int64_t limit) {
    auto items = query_history(state, query, kind, liked, group, limit);
    EXPECT_TRUE(items.ok()) << items.message();
    std::vector<std::int64_t> out;
    if (items.ok())
      for (const auto& item : *items) out.push_back(item.id);
    return out;
  }
};

// For example, "hello" finds row 1 (Hello there) and row 6 (plan for HELLO). "cu%" and "c_t" would
// match cut or cat if they acted as LIKE wildcards. The paste-last case asks for one dictation and
// gets 7, the newest at 600, since row 6 is a meeting. A limit of 0 gives no rows and -1 gives all
// of them.
TEST_F(QueryHistory, Filters) {
  using Ids = std::vector<std::int64_t>;
  struct Case {
    const char* name;
    const char* query;
    const char* kind;
    bool liked;
    const char* group;
    std::int64_t limit;
    Ids expected;  // newest first; 6 and 7 share `created`, so lists holding both are compared as sets
  } cases[] = {
      {"everything, newest first", "", "", false, "", 300, {8, 6, 7, 5, 4, 3, 2, 1}},
      {"paste-last: newest dictation", "", "dictation", false, "", 1, {7}},
      {"limit", "", "", false, "", 3, {8, 6, 7}},
      {"zero limit", "", "", false, "", 0, {}},
      {"negative limit is no limit", "", "", false, "", -1, {8, 6, 7, 5, 4, 3, 2, 1}},
      {"ASCII letters match either case", "hello", "", false, "", 300, {6, 1}},
      {"other letters match exactly", "ÉCOLE", "", false, "", 300, {}},
      {"the same letter matches", "école", "", false, "", 300, {5}},
      {"a percent sign is itself", "100%", "", false, "", 300, {5}},
      {"a percent sign is no wildcard", "cu%", "", false, "", 300, {}},
      {"nor inside", "100%done", "", false, "", 300, {}},
      {"an underscore is no wildcard", "c_t", "", false, "", 300, {}},
      {"a lone percent sign", "%", "", false, "", 300, {5}},
      {"only text is searched", "zebra", "", false, "", 300, {}},
      {"kind is exact", "", "Meeting", false, "", 300, {}},
      {"liked only", "", "", true, "", 300, {8, 6, 3, 2}},
      {"group matches exactly", "", "", false, "work", 300, {6, 4, 3}},
      {"liked meetings of a group", "", "meeting", true, "work", 300, {6, 3}},
      {"all filters and a query", "plan", "meeting", true, "work", 300, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ids(c.query, c.kind, c.liked, c.group, c.limit);
    auto expected = c.expected;
    // Only lists holding both tied rows are adjusted. Expected always names 6 before 7, so when
    // the result has 7 first the two are swapped, which makes the comparison ignore their relative
    // order.
    if (std::find(expected.begin(), expected.end(), 6) != expected.end() &&
        std::find(expected.begin(), expected.end(), 7) != expected.end()) {
      // Equal `created`: both listed, in the database's order.
      auto six = std::find(got.begin(), got.end(), 6), seven = std::find(got.begin(), got.end(), 7);
      if (six != got.end() && seven != got.end() && seven < six) std::iter_swap(six, seven);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST_F(QueryHistory, ItemsCarryEveryField) {
  // Sets audio and seconds by hand so that both fields hold values other than their defaults.
  exec("UPDATE history SET audio=1, seconds=4.5 WHERE id=8");
  // "elsewhere" occurs only in row 8's text.
  auto items = query_history(state, "elsewhere", "", false, "", 300);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front(), (HistoryItem{8, 700, "meeting", "liked elsewhere", "", "", 4.5, "", true, "home", true,
                                         false}));
}

// A history table written by hand without NOT NULL, so that any storage type can be stored.
class UnreadableRows : public StoreFixture {
 protected:
  // The loose table is created, and its connection goes out of scope, before StoreFixture::SetUp
  // opens the same file. The store then adds its missing columns around rows that NOT NULL would
  // otherwise refuse.
  void SetUp() override {
    {
      sqlite3* handle = nullptr;
      sqlite3_open((dir / "history.sqlite").c_str(), &handle);
      Connection old(handle);
      sqlite3_exec(old.get(),
                   "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER, kind TEXT, "
                   "text TEXT, seconds REAL)",
                   nullptr, nullptr, nullptr);
    }
    StoreFixture::SetUp();
  }
};

// Each case first inserts a good row whose id is its position and whose created is ten times that
// id, then breaks the row with one assignment. So ids 11, 12 and 13 below are the integer seconds,
// liked 2 and app 42 cases.
TEST_F(UnreadableRows, AreLeftOutOfListsAndReadAsNone) {
  struct Case {
    const char* name;
    const char* assignment;  // applied to an otherwise good row
    bool readable;
  } cases[] = {
      {"good row", "kind='dictation'", true},
      {"NULL text", "text=NULL", false},
      {"NULL kind", "kind=NULL", false},
      {"NULL created", "created=NULL", false},
      {"blob kind", "kind=X'6869'", false},
      {"blob summary", "summary=X'00'", false},
      {"word in liked", "liked='yes'", false},
      {"fraction in created", "created=1.5", false},
      {"word in seconds", "seconds='long'", false},
      {"NULL seconds", "seconds=NULL", false},
      {"integer seconds", "seconds=7", true},
      {"liked 2 is liked", "liked=2", true},
      {"number in a text column is text", "app=42", true},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    exec("INSERT INTO history(id,created,kind,text,seconds) VALUES(" + std::to_string(id) + "," +
         std::to_string(id * 10) + ",'dictation','row',1.0)");
    exec(std::string("UPDATE history SET ") + c.assignment + " WHERE id=" + std::to_string(id));
  }
  // One listing covers all 13 rows; the unreadable ones must be missing from it while the readable
  // ones remain.
  auto items = query_history(state, "", "", false, "", 300);
  ASSERT_TRUE(items.ok()) << items.message();
  std::set<std::int64_t> listed;
  for (const auto& item : *items) listed.insert(item.id);

  id = 0;
  for (const auto& c : cases) {
    ++id;
    SCOPED_TRACE(c.name);
    // A row is listed, and readable on its own, exactly when its case says so.
    EXPECT_EQ(listed.count(id) == 1, c.readable);
    EXPECT_EQ(get_history_entry(state, id).has_value(), c.readable);
  }
  // An integer in the REAL seconds column reads as 7.0, liked 2 counts as true, and 42 in the text
  // column app reads back as "42".
  EXPECT_EQ(get_history_entry(state, 11)->seconds, 7.0);
  EXPECT_TRUE(get_history_entry(state, 12)->liked);
  EXPECT_EQ(get_history_entry(state, 13)->app, "42");
}

TEST(HistoryItemJson, TwelveKeysInDeclarationOrder) {
  // The fields in declaration order are id, created, kind, text, raw, app, seconds, summary,
  // liked, group, audio and failed.
  OrderedJson json = HistoryItem{5, 1700, "meeting", "t", "r", "App", 2.5, "s", true, "work", false, true};
  // The grp column appears under the key "group", and the keys keep declaration order rather than
  // being sorted.
  EXPECT_EQ(dump_compact(json),
            R"({"id":5,"created":1700,"kind":"meeting","text":"t","raw":"r","app":"App","seconds":2.5,)"
            R"("summary":"s","liked":true,"group":"work","audio":false,"failed":true})");
}

}  // namespace
}  // namespace orvale
