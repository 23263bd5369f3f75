/*
 * Stores and removes dictionary and snippet entries. The page's kind picks one of two fixed table
 * names, the entry is trimmed and bounded, and one prepared statement runs under the database
 * lock.
 */
#include "core/commands/entry_commands.h"

#include <string>

#include "core/store/statement.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// One of the two fixed table names; never text from the page.
const char* table_of(std::string_view kind) { return kind == "snippets" ? "snippets" : "dictionary"; }

}  // namespace

CommandAnswer entries_command(App& app, const CommandArgs& args) {
  auto kind = args.text("kind");
  if (!kind) return kind.error();
  auto entries = list_entries(app.state, *kind);
  if (!entries) return entries.error();
  return compact_array(*entries);
}

CommandAnswer save_entry_command(App& app, const CommandArgs& args) {
  auto kind = args.text("kind");
  if (!kind) return kind.error();
  auto entry = args.entry("entry");
  if (!entry) return entry.error();

  const std::string phrase = trim_white_space(entry->phrase);
  // The phrase is checked after trimming but the replacement before, so 5001 bytes of spaces are
  // refused even though they trim to nothing.
  if (phrase.empty() || phrase.size() > kPhraseMaxBytes || entry->replacement.size() > kReplacementMaxBytes)
    return fail("Invalid entry.");
  const std::string replacement = trim_white_space(entry->replacement);
  if (*kind == "snippets" && replacement.empty()) return fail("A snippet needs text.");

  const std::string table = table_of(*kind);
  auto db = app.state.db.lock();
  // An id of 0 or less inserts, with the clock filling the created column; a positive id updates
  // that row, and an id that matches no row updates nothing.
  const bool insert = entry->id < 1;
  auto statement = Statement::prepare(
      db->get(), insert ? "INSERT OR REPLACE INTO " + table + "(phrase,replacement,created) VALUES(?1,?2,?3)"
                        : "UPDATE " + table + " SET phrase=?1, replacement=?2 WHERE id=?3");
  if (!statement) return statement.error();
  statement->bind(1, std::string_view(phrase));
  statement->bind(2, std::string_view(replacement));
  // Parameter 3 is the creation time for an insert and the row id for an update, matching the
  // placeholders of the two statements.
  statement->bind(3, insert ? app.clock.now_ms() : entry->id);
  auto done = statement->step();
  if (!done) return done.error();
  return answer_null();
}

CommandAnswer delete_entry_command(App& app, const CommandArgs& args) {
  auto kind = args.text("kind");
  if (!kind) return kind.error();
  auto id = args.integer("id");
  if (!id) return id.error();
  auto db = app.state.db.lock();
  auto statement = Statement::prepare(db->get(), std::string("DELETE FROM ") + table_of(*kind) + " WHERE id=?1");
  if (!statement) return statement.error();
  statement->bind(1, *id);
  auto done = statement->step();
  if (!done) return done.error();
  return answer_null();
}

}  // namespace orvale
