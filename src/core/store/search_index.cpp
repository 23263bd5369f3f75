/*
 * Keeps an FTS5 trigram index beside `history`. search_index_present counts the table and its
 * three triggers; ensure_search_index drops any leftovers, recreates all four and refills the
 * index in one transaction; delete_all_history empties the rows and the index together;
 * trigram_phrase turns a query into a quoted phrase.
 */
#include "core/store/search_index.h"

#include <string>

#include "core/store/statement.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Kept on its own because delete_all_history drops and recreates this one trigger by itself.
constexpr const char* kDeleteTrigger =
    "CREATE TRIGGER history_search_delete AFTER DELETE ON history BEGIN "
    "INSERT INTO history_search(history_search,rowid,text) VALUES('delete',old.id,old.text); END;";

// External content: the index holds only trigrams; the text stays in `history`.
constexpr const char* kCreateTable =
    "CREATE VIRTUAL TABLE history_search USING fts5(text, content='history', content_rowid='id', "
    "tokenize='trigram');";
constexpr const char* kOtherTriggers =
    "CREATE TRIGGER history_search_insert AFTER INSERT ON history BEGIN "
    "INSERT INTO history_search(rowid,text) VALUES(new.id,new.text); END;"
    "CREATE TRIGGER history_search_update AFTER UPDATE OF id,text ON history BEGIN "
    "INSERT INTO history_search(history_search,rowid,text) VALUES('delete',old.id,old.text);"
    "INSERT INTO history_search(rowid,text) VALUES(new.id,new.text); END;";
// 'rebuild' refills the index from the content table, so rows written before the index existed are
// indexed too.
constexpr const char* kRebuild = "INSERT INTO history_search(history_search) VALUES('rebuild');";

// IF EXISTS lets a partial leftover, such as the table with only two of its triggers, be cleared
// without an error before everything is recreated.
constexpr const char* kDrop =
    "DROP TRIGGER IF EXISTS history_search_insert;"
    "DROP TRIGGER IF EXISTS history_search_delete;"
    "DROP TRIGGER IF EXISTS history_search_update;"
    "DROP TABLE IF EXISTS history_search;";

// Runs `sql` as one transaction; nothing of it stays on failure.
Status in_transaction(sqlite3* db, const std::string& sql) {
  // BEGIN IMMEDIATE takes the write lock before any statement of the batch runs.
  if (auto begun = exec_sql(db, "BEGIN IMMEDIATE"); !begun) return begun;
  if (auto done = exec_sql(db, sql); !done) {
    (void)exec_sql(db, "ROLLBACK");
    return done;
  }
  if (auto committed = exec_sql(db, "COMMIT"); !committed) {
    (void)exec_sql(db, "ROLLBACK");
    return committed;
  }
  return {};
}

}  // namespace

bool search_index_present(sqlite3* db) {
  auto count = Statement::prepare(db,
                                  "SELECT count(*) FROM sqlite_master WHERE name IN ('history_search',"
                                  "'history_search_insert','history_search_delete','history_search_update')");
  if (!count) return false;
  auto row = count->step();
  // Exactly 4 objects must be found; a failed step or any missing object gives false, and
  // ensure_search_index then rebuilds everything.
  return row && *row && column_int(count->get(), 0) == 4;
}

Status ensure_search_index(sqlite3* db) {
  if (search_index_present(db)) return {};
  return in_transaction(db, std::string(kDrop) + kCreateTable + kDeleteTrigger + kOtherTriggers + kRebuild);
}

Status delete_all_history(sqlite3* db) {
  if (!search_index_present(db)) return exec_sql(db, "DELETE FROM history");
  // The delete trigger would take each row out of the index one by one; empty it in one step.
  return in_transaction(db, std::string("DROP TRIGGER history_search_delete;"
                                        "DELETE FROM history;"
                                        "INSERT INTO history_search(history_search) VALUES('delete-all');") +
                                kDeleteTrigger);
}

std::string trigram_phrase(std::string_view query) {
  if (query.find('\0') != std::string_view::npos || !is_utf8(query)) return "";
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a character, so this counts characters: "abé" is 4 bytes
  // and 3 characters, so it is accepted.
  for (char c : query)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;  // the first byte of a character
  if (chars < 3) return "";
  std::string phrase = "\"";
  for (char c : query) {
    // A quote inside the phrase is doubled: a"b becomes "a""b".
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  return phrase;
}

}  // namespace orvale
