// The history search, through the derived trigram index and without it, gives exactly the rows
// whose text contains the query as written (ASCII letters in either case) for every kind of
// query, and the index follows every change of the rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/app/app_state.h"
#include "core/store/history_rows.h"
#include "core/store/open_store.h"
#include "core/store/search_index.h"
#include "core/store/statement.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

// Folds only A to Z. Every other byte, including those of UTF-8 letters such as Ω or Ü, compares
// as it is, so ΩΜΈΓΑ does not match Ωμέγα.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` contains `query` as written, ASCII letters in either case: the plain substring
// check that the search must agree with.
bool contains(const std::string& text, const std::string& query) {
  // A bytewise search with ASCII-only case folding. An empty query matches at the start of any
  // non-empty text, but for an empty text the search returns end(), so such a row counts as no
  // match.
  return std::search(text.begin(), text.end(), query.begin(), query.end(),
                     [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }) != text.end();
}

// The rows the search must give, worked out without SQL: every row read, filtered and ordered here.
std::vector<std::int64_t> reference_ids(AppState& state, const std::string& query, const std::string& kind,
                                        bool liked, const std::string& group, std::int64_t limit) {
  // The database lock is held for the whole read.
  auto db = state.db.lock();
  // Newest first, with ties broken by the higher id. fill gives three rows to each created time,
  // so the search must order ties the same way for the lists to match.
  auto select = Statement::prepare(db->get(), "SELECT id,text,kind,liked,grp FROM history ORDER BY created DESC, id DESC");
  EXPECT_TRUE(select.ok());
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = select->step();
    // Stops at the end of the rows or on a failed step.
    if (!row || !*row) break;
    // Checked before the filters, so reading stops as soon as limit matches are held; a negative
    // limit never stops it, and 0 stops it at once.
    if (limit >= 0 && static_cast<std::int64_t>(ids.size()) >= limit) break;
    // Column indexes follow the SELECT: 0 id, 1 text, 2 kind, 3 liked, 4 grp; missing values count
    // as empty text or 0.
    const auto text = column_text(select->get(), 1).value_or("");
    if (!contains(text, query)) continue;
    if (!kind.empty() && column_text(select->get(), 2).value_or("") != kind) continue;
    // Only a liked value of exactly 1 passes here, and fill stores only 0 or 1.
    if (liked && column_int(select->get(), 3).value_or(0) != 1) continue;
    if (!group.empty() && column_text(select->get(), 4).value_or("") != group) continue;
    ids.push_back(*column_int(select->get(), 0));
  }
  return ids;
}

std::vector<std::int64_t> searched_ids(AppState& state, const std::string& query, const std::string& kind, bool liked,
                                       const std::string& group, std::int64_t limit) {
  // The ids returned by the code under test, in its own order.
  auto items = query_history(state, query, kind, liked, group, limit);
  EXPECT_TRUE(items.ok());
  std::vector<std::int64_t> ids;
  for (const auto& item : items.value()) ids.push_back(item.id);
  return ids;
}

// The pool mixes ASCII words with non-ASCII letters, an underscore, a percent sign, double quotes
// and a backslash. Random texts therefore hold characters that LIKE patterns and quoted search
// phrases treat specially.
const std::vector<std::string> kWords = {"the",   "report", "is",     "ready", "for",   "review", "meeting",
                                         "plan",  "notes",  "budget", "at",    "nine",  "Ωμέγα", "ΟΔΟΣ",
                                         "Straße", "über",  "café",   "x_y",   "50%",   "\"q\"",  "Müller",
                                         "C:\\dir"};

class SearchIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh store in its own temporary directory, with its connection moved into state, before
    // 9000 generated rows are added.
    state.data_dir = dir.path();
    *state.db.lock() = std::move(open_store(dir.path()).value());
    fill(9000);
  }

  void exec(const std::string& sql) {
    auto db = state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  void fill(int rows) {
    auto db = state.db.lock();
    // One transaction wraps all the inserts and is committed at the end.
    sqlite3_exec(db->get(), "BEGIN", nullptr, nullptr, nullptr);
    auto insert = Statement::prepare(db->get(), "INSERT INTO history(created,kind,text,liked,grp) VALUES(?1,?2,?3,?4,?5)");
    // A fixed seed of 5 makes every run generate the same rows.
    std::mt19937 random(5);
    const char* kinds[] = {"dictation", "transform", "meeting"};
    const char* groups[] = {"", "", "work", "home"};
    for (int i = 0; i < rows; ++i) {
      std::string text;
      // Each text is two to nine words drawn from kWords, separated by single spaces.
      for (std::size_t w = 0, n = 2 + random() % 8; w < n; ++w) text += (w ? " " : "") + kWords[random() % kWords.size()];
      // Rows 0, 997, 1994 and so on get the needle: ten rows in a fill of 9000.
      if (i % 997 == 0) text += " needle";
      // Rows 10 to 14 get fixed texts in place of the generated ones.
      if (i == 10) text = "ΩΜΈΓΑ in capitals";
      if (i == 11) text = "NEEDLE upper";
      // Rare texts where '%', '_' and '\' are plain characters beside the letters they could stand for.
      if (i % 1009 == 7) text += " 50%_off";
      // The "500 off" rows sit beside the "50%_off" rows, so a % or _ read as a wildcard would
      // match rows it should not.
      if (i % 1013 == 9) text += " 500 off";
      if (i == 12) text = "WWW W_W w%w";
      if (i == 13) text = "back\\slash a\\_b 100\\%";
      if (i == 14) text = "%%% ___ \\\\";
      // i / 3 gives rows 0, 1 and 2 the same time, rows 3, 4 and 5 the next, and so on.
      insert->bind(1, std::int64_t{1'700'000'000'000 + i / 3});  // equal times in threes
      insert->bind(2, std::string_view(kinds[random() % 3]));
      insert->bind(3, std::string_view(text));
      // A bool turned into 0 or 1, marking about one row in five as liked.
      insert->bind(4, std::int64_t{random() % 5 == 0});
      insert->bind(5, std::string_view(groups[random() % 4]));
      (void)insert->step();
      // Resets the statement so it can run again; the next row's binds replace these values.
      sqlite3_reset(insert->get());
    }
    sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }

  // Each query runs through both query_history and reference_ids, and the two id lists must match
  // in content and order. The queries cover case folding, non-ASCII letters, characters with
  // meaning in LIKE or in quoted phrases, queries under three characters, the filters, and limits
  // of 0, -1 and small values.
  void expect_same_rows() {
    struct Q {
      std::string query, kind;
      bool liked;
      std::string group;
      std::int64_t limit;
    };
    const std::vector<Q> queries = {
        {"needle", "", false, "", 300},      {"NEEDLE", "", false, "", 300},   {"absent words", "", false, "", 300},
        {"the", "", false, "", 300},         {"ab", "", false, "", 300},       {"e", "", false, "", 300},
        {"%", "", false, "", 300},           {"_", "", false, "", 300},        {"x_y", "", false, "", 300},
        {"50%", "", false, "", 300},         {"%needle%", "", false, "", 300}, {"ne_dle", "", false, "", 300},
        {"Ωμέγα", "", false, "", 300},       {"ΩΜΈΓΑ", "", false, "", 300},   {"ωμέγα", "", false, "", 300},
        {"STRASSE", "", false, "", 300},     {"straße", "", false, "", 300},  {"ü", "", false, "", 300},
        {"MÜLLER", "", false, "", 300},      {"müller", "", false, "", 300},  {"\"q\"", "", false, "", 300},
        {"q\" nee", "", false, "", 300},     {"  ", "", false, "", 300},      {"", "", false, "", 300},
        {"needle", "meeting", false, "", 300}, {"budget", "", true, "work", 300}, {"needle", "", true, "", 5},
        {"review", "transform", false, "home", 300}, {"plan notes", "", false, "", 300},
        {"needle", "", false, "", 0},        {"needle", "", false, "", -1},   {"re", "", false, "", 3},
        // '%', '_' and '\' are plain characters, alone and mixed, short (no index) and long.
        {"%%", "", false, "", 300},          {"__", "", false, "", 300},      {"\\", "", false, "", 300},
        {"%_", "", false, "", 300},          {"%%%", "", false, "", 300},     {"___", "", false, "", 300},
        {"\\\\", "", false, "", 300},        {"50%_off", "", false, "", 300}, {"50%_OFF", "", false, "", 300},
        {"50% ", "", false, "", 300},        {"0%_", "", false, "", 300},     {"5_0", "", false, "", 300},
        {"w%w", "", false, "", 300},         {"W_W", "", false, "", 300},     {"w_w", "", false, "", 300},
        {"W%W", "", false, "", 300},         {"a\\_b", "", false, "", 300},   {"a\\_", "", false, "", 300},
        {"\\_", "", false, "", 300},         {"\\%", "", false, "", 300},     {"100\\%", "", false, "", 300},
        {"k\\s", "", false, "", 300},        {"C:\\DIR", "", false, "", 300}, {":\\d", "", false, "", 300},
        {"x%y", "", false, "", 300},         {"X_Y", "", false, "", 300},     {"x\\_y", "", false, "", 300},
        {"%needle", "", false, "", 300},     {"_needle", "", false, "", 300}, {"50%", "meeting", true, "work", 300},
    };
    for (const auto& q : queries) {
      SCOPED_TRACE("query [" + q.query + "] kind [" + q.kind + "] group [" + q.group + "] limit " +
                   std::to_string(q.limit));
      EXPECT_EQ(searched_ids(state, q.query, q.kind, q.liked, q.group, q.limit),
                reference_ids(state, q.query, q.kind, q.liked, q.group, q.limit));
    }
  }

  testing::TempDir dir;
  AppState state;
};

TEST_F(SearchIndexTest, SameRowsAsThePlainStatement) {
  // open_store built the index together with the store.
  ASSERT_TRUE(search_index_present(state.db.lock()->get()));
  expect_same_rows();
}

TEST_F(SearchIndexTest, FollowsUpdatesAndDeletes) {
  // Each change below passes through the index triggers, and the comparison afterwards shows the
  // index kept up.
  exec("UPDATE history SET text='now a needle' WHERE id % 500 = 3");
  exec("UPDATE history SET text='' WHERE text LIKE '%needle%' AND id % 2 = 0");
  exec("DELETE FROM history WHERE id % 7 = 0");
  exec("UPDATE history SET liked=1, grp='work' WHERE id % 11 = 0");
  exec("INSERT INTO history(created,kind,text) VALUES(1,'dictation','an old needle')");
  expect_same_rows();
  exec("DELETE FROM history");
  // After every row is deleted the index finds nothing; the refill then checks that it still
  // follows new inserts.
  EXPECT_TRUE(searched_ids(state, "needle", "", false, "", 300).empty());
  fill(5000);
  expect_same_rows();
}

TEST_F(SearchIndexTest, MissingIndexIsRebuiltAndSearchesWithoutItMeanwhile) {
  // Dropping a single trigger is enough for search_index_present to report the index as absent.
  exec("DROP TRIGGER history_search_update");
  EXPECT_FALSE(search_index_present(state.db.lock()->get()));
  // The index does not follow this change, so the matching rows stay right only if the search
  // leaves the stale index unused.
  exec("UPDATE history SET text='late needle' WHERE id = 4500");  // not followed by the index
  expect_same_rows();

  // ensure_search_index rebuilds the index, and the next comparison shows it now includes the late
  // change.
  ASSERT_TRUE(ensure_search_index(state.db.lock()->get()));
  EXPECT_TRUE(search_index_present(state.db.lock()->get()));
  expect_same_rows();

  exec("DROP TABLE history_search");
  *state.db.lock() = std::move(open_store(dir.path()).value());  // start-up builds it again
  EXPECT_TRUE(search_index_present(state.db.lock()->get()));
  expect_same_rows();
}

TEST_F(SearchIndexTest, DeletingEverythingEmptiesTheIndexAndKeepsItInStep) {
  // Clears the rows and the index together, leaving the index present.
  ASSERT_TRUE(delete_all_history(state.db.lock()->get()));
  EXPECT_TRUE(search_index_present(state.db.lock()->get()));
  // FTS5's integrity-check command; exec asserts success, so any mismatch between the index and
  // the rows fails the test.
  exec("INSERT INTO history_search(history_search, rank) VALUES('integrity-check', 1)");
  EXPECT_TRUE(searched_ids(state, "needle", "", false, "", 300).empty());
  fill(3000);
  exec("DELETE FROM history WHERE id % 5 = 0");  // the delete trigger is back
  exec("INSERT INTO history_search(history_search, rank) VALUES('integrity-check', 1)");
  expect_same_rows();

  // Without the index the rows go all the same.
  exec("DROP TRIGGER history_search_insert");
  ASSERT_TRUE(delete_all_history(state.db.lock()->get()));
  // With the insert trigger gone the index counts as absent, yet delete_all_history still removes
  // every row.
  EXPECT_TRUE(searched_ids(state, "", "", false, "", 300).empty());

  exec("DROP TABLE history");
  const Status failed = delete_all_history(state.db.lock()->get());
  // The returned status carries SQLite's own message.
  EXPECT_EQ(failed.message(), "no such table: history");
}

// A query shorter than three characters gets no phrase, and characters rather than bytes are
// counted, as ωμ against ωμέ shows. Otherwise the whole query is wrapped in double quotes, with
// each inner quote doubled and '%', '_' and '\' passed through unchanged. A query holding a NUL,
// and the raw byte case, also get no phrase.
TEST(TrigramPhrase, TheWholeQueryQuoted) {
  struct Case {
    std::string query, phrase;
  } cases[] = {
      {"needle", "\"needle\""},  {"ab", ""},          {"a%bcd_e", "\"a%bcd_e\""}, {"%%%", "\"%%%\""},
      {"%_", ""},                {"a\\_", "\"a\\_\""},
      {"ωμέ", "\"ωμέ\""},        {"ωμ", ""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {std::string("ab\0cd", 5), ""},                 {"\xff\xfe\xfd", ""},    {"abc_defg", "\"abc_defg\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(trigram_phrase(c.query), c.phrase);
  }
}

}  // namespace
}  // namespace orvale
