// History rows from a foreign or damaged database: a `history` table of generated columns (names,
// declared types, constraints, or free schema text) holding values of every storage type, run
// through the column migration, the search index and every reader of rows (one row, the list with
// its filters, the statistics, the entries). Nothing may crash; every row read comes back as
// JSON that the pages can take.
//
// The database lives in memory; a progress limit and a heap limit keep generated statements small.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app/app_state.h"
#include "core/commands/stats.h"
#include "core/store/entries.h"
#include "core/store/history_item.h"
#include "core/store/history_rows.h"
#include "core/store/open_store.h"
#include "core/store/search_index.h"
#include "core/store/statement.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using namespace orvale;

using orvale::fuzzing::fault;

const char* const kNames[] = {"id",      "created", "kind",  "text",  "seconds", "raw",    "app",
                              "category", "fixes",  "summary", "liked", "grp",   "audio",  "failed",
                              "RAW",     "Text",    "phrase", "replacement", "x"};
const char* const kTypes[] = {"INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER PRIMARY KEY", "INTEGER", "TEXT",
                              "REAL",  "BLOB", "", "NUMERIC", "INTEGER NOT NULL", "TEXT NOT NULL DEFAULT ''",
                              "TEXT UNIQUE", "ANY", "INTEGER DEFAULT 'x'", "TEXT COLLATE NOCASE"};

std::string column_list(FuzzedDataProvider& in) {
  std::string columns;
  const int count = in.ConsumeIntegralInRange(1, 16);
  for (int i = 0; i < count; ++i) {
    if (!columns.empty()) columns += ", ";
    columns += in.ConsumeBool() ? std::string(in.PickValueInArray(kNames)) : in.ConsumeRandomLengthString(12);
    columns += " ";
    columns += in.ConsumeBool() ? std::string(in.PickValueInArray(kTypes)) : in.ConsumeRandomLengthString(24);
  }
  return columns;
}

void bind_value(FuzzedDataProvider& in, sqlite3_stmt* stmt, int index) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: sqlite3_bind_null(stmt, index); break;
    case 1: sqlite3_bind_int64(stmt, index, in.ConsumeIntegral<std::int64_t>()); break;
    case 2: sqlite3_bind_int64(stmt, index, in.ConsumeIntegralInRange<std::int64_t>(-2, 2)); break;
    case 3: sqlite3_bind_double(stmt, index, in.ConsumeFloatingPoint<double>()); break;
    case 4: {
      const std::string text = in.ConsumeRandomLengthString(64);
      sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      const std::string blob = in.ConsumeRandomLengthString(16);
      sqlite3_bind_blob64(stmt, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    }
  }
}

// Runs one generated statement; its failure is part of the game.
void run(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

void fill_table(FuzzedDataProvider& in, sqlite3* db, const std::string& table) {
  const int rows = in.ConsumeIntegralInRange(0, 12);
  for (int r = 0; r < rows; ++r) {
    const int values = in.ConsumeIntegralInRange(1, 16);
    std::string sql = "INSERT INTO " + table + " VALUES(?";
    for (int v = 1; v < values; ++v) sql += ",?";
    sql += ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      for (int v = 1; v <= values; ++v) bind_value(in, stmt, v);
      sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
  }
}

void check_item(const HistoryItem& item) {
  OrderedJson json = item;
  const std::string text = dump_compact(json);
  if (!is_utf8(text)) fault("a row's JSON is not UTF-8", text);
  if (json.size() != 12) fault("a row's JSON lost keys", text);
}

int stop_long_statements(void* steps) { return ++*static_cast<int*>(steps) > 2000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool limited = [] {
    sqlite3_hard_heap_limit64(256 << 20);
    return true;
  }();
  (void)limited;
  FuzzedDataProvider in(data, size);

  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    std::abort();
  AppState state;
  *state.db.lock() = Connection(handle);
  sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 1 << 20);
  int steps = 0;
  sqlite3_progress_handler(handle, 1000, stop_long_statements, &steps);

  // The table: an older program's five columns (their types loose, so that any value fits) with
  // generated ones after them, generated columns only, or free text after the name.
  std::string history;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      history = "CREATE TABLE history(id INTEGER PRIMARY KEY, created, kind, text, seconds" +
                std::string(in.ConsumeBool() ? ", " + column_list(in) : "") + ")";
      break;
    case 1: history = "CREATE TABLE history(" + column_list(in) + ")"; break;
    default: history = "CREATE TABLE history" + in.ConsumeRandomLengthString(200);
  }
  sqlite3_stmt* create = nullptr;
  // Only the first statement of the text is compiled.
  if (sqlite3_prepare_v2(handle, history.c_str(), -1, &create, nullptr) == SQLITE_OK) sqlite3_step(create);
  sqlite3_finalize(create);
  fill_table(in, handle, "history");
  for (const char* table : {"dictionary", "snippets"}) {
    if (in.ConsumeBool()) {
      run(handle, std::string("CREATE TABLE ") + table + "(" + column_list(in) + ")");
      fill_table(in, handle, table);
    }
  }
  steps = 0;

  const Connection& db = *state.db.lock();
  if (migrate_history_columns(db)) {
    steps = 0;
    (void)ensure_search_index(handle);
  }
  steps = 0;

  const std::string query = in.ConsumeRandomLengthString(16);
  const std::string kind = in.ConsumeBool() ? "" : in.ConsumeRandomLengthString(12);
  const std::string group = in.ConsumeBool() ? "" : in.ConsumeRandomLengthString(12);
  if (auto rows = query_history(state, query, kind, in.ConsumeBool(), group, in.ConsumeIntegralInRange(-1, 40))) {
    for (const auto& item : *rows) {
      check_item(item);
      steps = 0;
      auto again = get_history_entry(state, item.id);
      if (!again) continue;  // a second row with the same id (a table without a key)
      check_item(*again);
    }
  }
  steps = 0;
  (void)get_history_entry(state, in.ConsumeIntegral<std::int64_t>());

  steps = 0;
  if (auto select = Statement::prepare(handle, "SELECT created,kind,text,seconds,fixes,category FROM history")) {
    const auto rows = collect_stats_rows(select->get());
    const Json stats = compute_stats(rows, in.ConsumeIntegral<std::int64_t>());
    if (!is_utf8(dump_compact(stats))) fault("the statistics are not UTF-8", dump_compact(stats));
  }

  for (const char* table : {"dictionary", "snippets"}) {
    steps = 0;
    if (auto entries = list_entries(state, table))
      for (const auto& entry : *entries) {
        OrderedJson json = entry;
        if (!is_utf8(dump_compact(json))) fault("an entry's JSON is not UTF-8", dump_compact(json));
      }
  }
  return 0;
}
