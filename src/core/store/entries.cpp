/*
 * Reads dictionary and snippet rows into Entry values and writes them as JSON. list_entries holds
 * the db lock for the whole query, steps the fixed select and passes each row to entry_from_row,
 * which rejects rows whose columns do not read as the expected types.
 */
#include "core/store/entries.h"

#include "core/store/statement.h"

namespace orvale {

std::optional<Entry> entry_from_row(sqlite3_stmt* row) {
  auto id = column_int(row, 0);
  auto phrase = column_text(row, 1);
  auto replacement = column_text(row, 2);
  if (!id || !phrase || !replacement) return std::nullopt;
  return Entry{*id, std::move(*phrase), std::move(*replacement)};
}

Result<std::vector<Entry>> list_entries(AppState& state, std::string_view kind) {
  // The table name is one of two constants, never the caller's text.
  const char* sql = kind == "snippets" ? "SELECT id,phrase,replacement FROM snippets ORDER BY created DESC"
                                       : "SELECT id,phrase,replacement FROM dictionary ORDER BY created DESC";
  auto db = state.db.lock();
  auto select = Statement::prepare(db->get(), sql);
  if (!select) return select.error();
  std::vector<Entry> entries;
  for (;;) {
    auto row = select->step();
    // A step error and the end of the rows both stop the loop, so a failure partway returns the
    // entries read up to that point rather than an error.
    if (!row || !*row) break;
    if (auto entry = entry_from_row(select->get())) entries.push_back(std::move(*entry));
  }
  return entries;
}

void to_json(OrderedJson& json, const Entry& entry) {
  json = OrderedJson{{"id", entry.id}, {"phrase", entry.phrase}, {"replacement", entry.replacement}};
}

}  // namespace orvale
