// The history, dictionary and scratchpad commands against the real store in a fresh folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/commands/scratchpad_commands.h"
#include "core/engine/offline_queue.h"
#include "support/app_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

using testing::invoke;

// Runs history, group, scratchpad and entry commands against the rig's database and data folder;
// the helpers insert rows with SQL and write files directly.
class HistoryCommandsTest : public ::testing::Test {
 protected:
  // Default settings, so no command depends on values the rig started with.
  void SetUp() override { *rig.state.settings.lock() = settings_default(); }

  // Runs a statement under the database lock; a failing statement fails the test and prints the
  // SQL.
  void exec(const std::string& sql) {
    auto db = rig.state.db.lock();
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // Inserts one history row with an explicit id and creation time, placing the values into the SQL
  // text as given. Listings are ordered by created, so the time decides where a row appears.
  void add_row(std::int64_t id, std::int64_t created, const std::string& kind, const std::string& text,
               const std::string& group = "", bool liked = false) {
    exec("INSERT INTO history(id,created,kind,text,grp,liked) VALUES(" + std::to_string(id) + "," +
         std::to_string(created) + ",'" + kind + "','" + text + "','" + group + "'," + (liked ? "1" : "0") + ")");
  }
  // Writes the bytes exactly, creating missing parent folders first; an existing file is
  // overwritten.
  void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Answers the ids of a history call in listed order; on failure it records the failed
  // expectation and returns an empty list.
  std::vector<std::int64_t> ids(const Json& args) {
    auto called = invoke(rig.app, "history", args);
    EXPECT_TRUE(called.ok()) << called.text();
    std::vector<std::int64_t> out;
    if (called.ok())
      for (const auto& item : called.json()) out.push_back(item["id"].get<std::int64_t>());
    return out;
  }

  testing::AppRig rig;
};

// Four rows created at 100 to 400, so every unfiltered listing is 4, 3, 2, 1.
TEST_F(HistoryCommandsTest, FiltersByQueryKindLikedAndGroup) {
  add_row(1, 100, "dictation", "Budget notes", "work", true);
  add_row(2, 200, "transform", "budget plan", "", false);
  add_row(3, 300, "meeting", "100% done_ok", "work", false);
  add_row(4, 400, "dictation", "other", "home", true);
  using Ids = std::vector<std::int64_t>;
  EXPECT_EQ(ids({{"query", ""}}), (Ids{4, 3, 2, 1}));
  // liked false means no filter, not only the rows that are not liked.
  EXPECT_EQ(ids({{"query", ""}, {"liked", false}}), (Ids{4, 3, 2, 1}));
  // Optional keys set to null behave like absent ones.
  EXPECT_EQ(ids({{"query", ""}, {"liked", nullptr}, {"kind", nullptr}}), (Ids{4, 3, 2, 1}));
  EXPECT_EQ(ids({{"query", ""}, {"liked", true}}), (Ids{4, 1}));
  // The query matches without regard to case: rows 1 and 2 both contain budget.
  EXPECT_EQ(ids({{"query", "BUDGET"}}), (Ids{2, 1}));
  EXPECT_EQ(ids({{"query", ""}, {"kind", "transform"}}), (Ids{2}));
  EXPECT_EQ(ids({{"query", ""}, {"group", "work"}}), (Ids{3, 1}));
  EXPECT_EQ(ids({{"query", "%"}}), (Ids{3}));  // '%' and '_' are found as written
  // e_o matches done_ok only because the underscore is taken literally.
  EXPECT_EQ(ids({{"query", "e_o"}}), (Ids{3}));
  EXPECT_EQ(ids({{"query", "o_e"}}), (Ids{}));  // no "one" for "o_e"
}

// Inserts 350 rows with created equal to id times 10 through a recursive CTE.
TEST_F(HistoryCommandsTest, ListsAtMost300NewestFirstAsHistoryItems) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<350) "
       "INSERT INTO history(id,created,kind,text) SELECT i, i*10, 'transform', 't' FROM n");
  auto called = invoke(rig.app, "history", {{"query", ""}, {"kind", "transform"}});
  ASSERT_TRUE(called.ok());
  Json items = called.json();
  // The listing stops at 300 rows, ids 350 down to 51, since 350 - 299 = 51.
  ASSERT_EQ(items.size(), 300u);
  EXPECT_EQ(items[0]["id"], 350);
  EXPECT_EQ(items[299]["id"], 51);
  // Compares the first 140 characters to pin the field order and forms of one item, such as
  // seconds as 0.0 and the booleans as false.
  EXPECT_EQ(called.text().substr(0, 140),
            std::string(R"([{"id":350,"created":3500,"kind":"transform","text":"t","raw":"","app":"","seconds":0.0,"summary":"","liked":false,"group":"","audio":false,"failed":false})")
                .substr(0, 140));
}

// The file at recording_path is answered as a base64 data URL. 44 bytes form 15 groups of three,
// the last one partial, so the base64 part is 15 * 4 = 60 characters.
TEST_F(HistoryCommandsTest, HistoryAudioAnswersTheFileAsADataUrl) {
  const std::string header(44, 'R');
  write(recording_path(rig.state.data_dir, 5), header);
  auto called = invoke(rig.app, "history_audio", {{"id", 5}});
  ASSERT_TRUE(called.ok()) << called.text();
  std::string url = called.json().get<std::string>();
  ASSERT_EQ(url.rfind("data:audio/wav;base64,", 0), 0u);
  EXPECT_EQ(url.size() - std::string("data:audio/wav;base64,").size(), 60u);

  write(recording_path(rig.state.data_dir, 6), std::string("\x00\xff\x10", 3) + "ab");
  // Five bytes make two groups, eight characters with one '=' of padding; an empty file gives an
  // empty payload.
  EXPECT_EQ(invoke(rig.app, "history_audio", {{"id", 6}}).json(), "data:audio/wav;base64,AP8QYWI=");
  write(recording_path(rig.state.data_dir, 7), "");
  EXPECT_EQ(invoke(rig.app, "history_audio", {{"id", 7}}).json(), "data:audio/wav;base64,");
  // A missing file answers a fixed message instead of the system's error.
  EXPECT_EQ(invoke(rig.app, "history_audio", {{"id", 8}}).text(),
            "error: The recording is no longer on this computer.");
  // A folder in place of the file cannot be read either.
  std::filesystem::create_directories(recording_path(rig.state.data_dir, 9));
  EXPECT_EQ(invoke(rig.app, "history_audio", {{"id", 9}}).text(),
            "error: The recording is no longer on this computer.");
  // A link in its place is not followed out of the folder.
  write(rig.state.data_dir / "elsewhere", "private");
  std::filesystem::create_symlink(rig.state.data_dir / "elsewhere", recording_path(rig.state.data_dir, 10));
  // The same fixed message comes back for a link, even though its target exists and can be read.
  EXPECT_EQ(invoke(rig.app, "history_audio", {{"id", 10}}).text(),
            "error: The recording is no longer on this computer.");
}

// delete_history removes the row and its recording; clear_history removes every row and the whole
// recordings folder but not the pending queue.
TEST_F(HistoryCommandsTest, DeleteAndClearRemoveRowsAndRecordings) {
  add_row(1, 100, "dictation", "a");
  add_row(2, 200, "dictation", "b");
  add_row(3, 300, "dictation", "c");
  write(recording_path(rig.state.data_dir, 1), "wav");
  write(rig.state.data_dir / "pending" / "123.pcm", "pcm");

  // Row 1 had a recording, so the file goes with the row.
  EXPECT_EQ(invoke(rig.app, "delete_history", {{"id", 1}}).text(), "null");
  EXPECT_FALSE(std::filesystem::exists(recording_path(rig.state.data_dir, 1)));
  EXPECT_EQ(invoke(rig.app, "delete_history", {{"id", 2}}).text(), "null");  // no recording
  EXPECT_EQ(invoke(rig.app, "delete_history", {{"id", 99}}).text(), "null");  // no row
  EXPECT_EQ(ids({{"query", ""}}), std::vector<std::int64_t>{3});

  write(recording_path(rig.state.data_dir, 3), "wav");
  EXPECT_EQ(invoke(rig.app, "clear_history").text(), "null");
  EXPECT_TRUE(ids({{"query", ""}}).empty());
  // The folder itself is gone, not only the file for row 3.
  EXPECT_FALSE(std::filesystem::exists(rig.state.data_dir / "recordings"));
  // Queued audio under pending is not history and is kept.
  EXPECT_TRUE(std::filesystem::exists(rig.state.data_dir / "pending" / "123.pcm"));
}

// With the table dropped, every history statement fails and the SQLite message is answered as
// given.
TEST_F(HistoryCommandsTest, DatabaseErrorsAreAnsweredAndLeaveFilesAlone) {
  write(recording_path(rig.state.data_dir, 1), "wav");
  exec("DROP TABLE history");
  EXPECT_EQ(invoke(rig.app, "delete_history", {{"id", 1}}).text(), "error: no such table: history");
  EXPECT_EQ(invoke(rig.app, "clear_history").text(), "error: no such table: history");
  // The recording is still there, so a failed delete or clear leaves files untouched.
  EXPECT_TRUE(std::filesystem::exists(recording_path(rig.state.data_dir, 1)));
  EXPECT_EQ(invoke(rig.app, "history", {{"query", "x"}}).text(), "error: no such table: history");
  EXPECT_EQ(invoke(rig.app, "groups").text(), "error: no such table: history");
  EXPECT_EQ(invoke(rig.app, "set_liked", {{"id", 1}, {"liked", true}}).text(), "error: no such table: history");
}

// set_liked sets or clears the flag and answers null even for an id with no row; set_group trims
// and shortens the name before storing it.
TEST_F(HistoryCommandsTest, LikesAndGroups) {
  add_row(1, 100, "dictation", "a");
  add_row(2, 200, "dictation", "b");
  add_row(3, 300, "dictation", "c");
  EXPECT_EQ(invoke(rig.app, "set_liked", {{"id", 2}, {"liked", true}}).text(), "null");
  EXPECT_EQ(ids({{"query", ""}, {"liked", true}}), std::vector<std::int64_t>{2});
  EXPECT_EQ(invoke(rig.app, "set_liked", {{"id", 2}, {"liked", false}}).text(), "null");
  EXPECT_TRUE(ids({{"query", ""}, {"liked", true}}).empty());
  EXPECT_EQ(invoke(rig.app, "set_liked", {{"id", 42}, {"liked", true}}).text(), "null");

  // Each case sets row 1's group; row 1 is the oldest, so it is item 2 in the newest-first
  // listing.
  struct Case {
    const char* label;
    std::string given;
    std::string stored;
  } cases[] = {
      {"blanks around", "  Work  ", "Work"},
      {"41 letters", std::string(41, 'g'), std::string(40, 'g')},
      {"no-break spaces around", "\u00a0Ideas\u3000", "Ideas"},
      {"three blanks clear the group", "   ", ""},
  };
  // Forty copies of a four-byte character: 160 bytes but 40 characters, as checked at the end.
  std::string emoji40;
  for (int i = 0; i < 40; ++i) emoji40 += "\U0001F600";
  // Trimming removes Unicode spaces such as U+00A0 and U+3000 as well as ASCII blanks, and a group
  // of only blanks becomes empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(invoke(rig.app, "set_group", {{"id", 1}, {"group", c.given}}).text(), "null");
    auto items = invoke(rig.app, "history", {{"query", ""}}).json();
    EXPECT_EQ(items[2]["group"], c.stored);
  }
  // 41 such characters keep 40, so the limit counts characters, not bytes, as in the 41-letter
  // case.
  EXPECT_EQ(invoke(rig.app, "set_group", {{"id", 1}, {"group", emoji40 + "\U0001F600"}}).text(), "null");
  EXPECT_EQ(invoke(rig.app, "history", {{"query", ""}}).json()[2]["group"], emoji40);
  EXPECT_EQ(emoji40.size(), 160u);
}

// Each group is listed once, ordered by its newest row, and the empty group is left out. Adding
// row 5 at time 500 to older moves older ahead of newer.
TEST_F(HistoryCommandsTest, GroupsOfTheNewestRowFirst) {
  add_row(1, 100, "dictation", "a", "older");
  add_row(2, 200, "dictation", "b", "older");
  add_row(3, 300, "dictation", "c", "newer");
  add_row(4, 400, "dictation", "d", "");
  EXPECT_EQ(invoke(rig.app, "groups").text(), R"(["newer","older"])");
  add_row(5, 500, "dictation", "e", "older");
  EXPECT_EQ(invoke(rig.app, "groups").text(), R"(["older","newer"])");
}

// Adds save and list helpers for the dictionary and snippet entry commands.
class EntryCommandsTest : public HistoryCommandsTest {
 protected:
  using Called = testing::Called;
  Called save(const std::string& kind, Json entry) {
    return invoke(rig.app, "save_entry", {{"kind", kind}, {"entry", std::move(entry)}});
  }
  // Lists one kind; any kind other than exactly snippets lists the dictionary, as
  // OnlyTheExactKindNamesSnippets shows.
  Json list(const std::string& kind) { return invoke(rig.app, "entries", {{"kind", kind}}).json(); }
};

// The phrase limit counts bytes after trimming: 200 one-byte letters pass and 201 fail, and 100
// two-byte letters (200 bytes) pass while 101 fail. The replacement limit counts bytes before
// trimming, so 4998 letters plus three blanks make 5001 and fail. A snippet also needs a
// replacement that is not blank, checked only once the phrase is valid.
TEST_F(EntryCommandsTest, TrimsAndChecksLimits) {
  struct Case {
    const char* label;
    const char* kind;
    std::string phrase;
    std::string replacement;
    const char* answer;
  } cases[] = {
      {"blank-framed phrase, empty replacement", "dictionary", "  gonna  ", "", "null"},
      {"snippet of two blanks", "snippets", "sig", "  ", "error: A snippet needs text."},
      {"200 letters", "dictionary", std::string(200, 'p'), "x", "null"},
      {"201 letters", "dictionary", std::string(201, 'q'), "x", "error: Invalid entry."},
      {"200 letters between blanks", "dictionary", " " + std::string(200, 'r') + " ", "x", "null"},
      {"100 two-byte letters", "dictionary", [] { std::string s; for (int i = 0; i < 100; ++i) s += "\u00e9"; return s; }(), "", "null"},
      {"101 two-byte letters", "dictionary", [] { std::string s; for (int i = 0; i < 101; ++i) s += "\u00e9"; return s; }(), "", "error: Invalid entry."},
      {"blank phrase", "dictionary", " \t ", "x", "error: Invalid entry."},
      {"replacement of 5000 bytes", "dictionary", "five", std::string(5000, 'z'), "null"},
      {"replacement of 5001 bytes ending in blanks", "dictionary", "six", std::string(4998, 'z') + "   ",
       "error: Invalid entry."},
      {"invalid before needing text", "snippets", "", "", "error: Invalid entry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(save(c.kind, {{"phrase", c.phrase}, {"replacement", c.replacement}}).text(), c.answer);
  }
  Json dictionary = list("dictionary");
  // Five dictionary saves passed: gonna, the two 200-letter phrases, the 100 two-byte letters and
  // five.
  ASSERT_EQ(dictionary.size(), 5u);
  Json gonna;
  for (const auto& entry : dictionary)
    if (entry["phrase"] == "gonna") gonna = entry;
  // The phrase was stored trimmed and the empty replacement stays empty.
  EXPECT_EQ(gonna["replacement"], "");
  // Both snippet saves failed, so nothing was stored for that kind.
  EXPECT_TRUE(list("snippets").empty());
}

// The clock moves 5 ms between saves so each entry gets a distinct time; the listing is newest
// first.
TEST_F(EntryCommandsTest, NewPhraseReplacesAndUpdatesKeepTheirId) {
  ASSERT_EQ(save("snippets", {{"phrase", "sig"}, {"replacement", "Best"}}).text(), "null");
  rig.clock.advance(std::chrono::milliseconds(5));
  ASSERT_EQ(save("snippets", {{"phrase", "addr"}, {"replacement", "Street 1"}}).text(), "null");
  Json before = list("snippets");
  ASSERT_EQ(before.size(), 2u);
  // sig was saved first, so it is listed second.
  const auto sig_id = before[1]["id"].get<std::int64_t>();

  rig.clock.advance(std::chrono::milliseconds(5));
  // Id 0 means a new entry. Its trimmed phrase equals an existing one, so the old sig is replaced
  // by a new row with a new id, listed first.
  ASSERT_EQ(save("snippets", {{"id", 0}, {"phrase", " sig "}, {"replacement", " Regards "}}).text(), "null");
  Json after = list("snippets");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["phrase"], "sig");
  EXPECT_EQ(after[0]["replacement"], "Regards");
  EXPECT_NE(after[0]["id"], sig_id);

  const auto addr_id = after[1]["id"].get<std::int64_t>();
  // An array of id, phrase and replacement updates the entry with that id in place and keeps the
  // id.
  ASSERT_EQ(save("snippets", Json::array({addr_id, "home", "Street 2"})).text(), "null");
  EXPECT_EQ(list("snippets")[1], (Json{{"id", addr_id}, {"phrase", "home"}, {"replacement", "Street 2"}}));
  // An update to a phrase held by another entry is refused with the store's constraint message
  // instead of replacing that entry.
  EXPECT_EQ(save("snippets", Json::array({addr_id, "sig", "x"})).text(),
            "error: UNIQUE constraint failed: snippets.phrase");
  // An update of an id with no row answers null and adds nothing.
  EXPECT_EQ(save("snippets", {{"id", 999}, {"phrase", "ghost"}, {"replacement", "x"}}).text(), "null");
  EXPECT_EQ(list("snippets").size(), 2u);

  EXPECT_EQ(invoke(rig.app, "delete_entry", {{"kind", "snippets"}, {"id", addr_id}}).text(), "null");
  // Deleting an unknown id also answers null.
  EXPECT_EQ(invoke(rig.app, "delete_entry", {{"kind", "snippets"}, {"id", 12345}}).text(), "null");
  EXPECT_EQ(list("snippets").size(), 1u);
}

// Any kind text other than exactly snippets, including other case or text that looks like SQL, is
// stored in and listed from the dictionary.
TEST_F(EntryCommandsTest, OnlyTheExactKindNamesSnippets) {
  ASSERT_EQ(save("Snippets", {{"phrase", "a"}, {"replacement", ""}}).text(), "null");
  // The replacement key can be left out.
  ASSERT_EQ(save("snippets; DROP TABLE history", {{"phrase", "b"}}).text(), "null");
  EXPECT_EQ(list("dictionary").size(), 2u);
  EXPECT_EQ(list("anything").size(), 2u);
  EXPECT_TRUE(list("snippets").empty());
}

// With no scratchpad saved, the answer is an empty JSON string; extra keys on save are ignored,
// and an empty save stores empty text.
TEST_F(HistoryCommandsTest, Scratchpad) {
  EXPECT_EQ(invoke(rig.app, "scratchpad").text(), "\"\"");
  EXPECT_EQ(invoke(rig.app, "save_scratchpad", {{"text", "# Notes\nline"}, {"extra", 1}}).text(), "null");
  EXPECT_EQ(invoke(rig.app, "scratchpad").json(), "# Notes\nline");
  EXPECT_EQ(invoke(rig.app, "save_scratchpad", {{"text", ""}}).text(), "null");
  EXPECT_EQ(invoke(rig.app, "scratchpad").json(), "");
}

// A file with invalid UTF-8, or a folder at the scratchpad path, is answered as an error instead
// of as an empty scratchpad.
TEST_F(HistoryCommandsTest, ScratchpadThatCannotBeReadIsAnErrorNotEmpty) {
  const auto path = rig.state.data_dir / kScratchpadFileName;
  write(path, "\xff\xfe not text");
  auto invalid = invoke(rig.app, "scratchpad");
  EXPECT_FALSE(invalid.ok()) << invalid.text();
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // exists, cannot be read as a file
  auto unreadable = invoke(rig.app, "scratchpad");
  EXPECT_FALSE(unreadable.ok()) << unreadable.text();
  // Saving over a folder fails with the system's text.
  auto saved = invoke(rig.app, "save_scratchpad", {{"text", "x"}});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.answer->message().empty());
}

}  // namespace
}  // namespace orvale
