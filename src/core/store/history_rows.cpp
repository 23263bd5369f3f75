#include "core/store/history_rows.h"

#include <functional>
#include <string>

#include "core/store/fixes.h"
#include "core/store/search_index.h"
#include "core/store/statement.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

const std::string kSelectById = std::string("SELECT ") + kHistoryItemColumns + " FROM history WHERE id=?1";

// The filters of the history list. ?1 is the query with LIKE's wildcards escaped, so it is found
// as written. Rows with equal `created` come newest id first, which is the order of the
// `history_created` index that the statement walks.
#define ORVALE_HISTORY_FILTERS \
  "(?1='' OR text LIKE '%'||?1||'%' ESCAPE '\\') AND (?2='' OR kind=?2) AND (?4=0 OR liked=1) AND (?5='' OR grp=?5)"
#define ORVALE_HISTORY_ORDER " ORDER BY created DESC, id DESC LIMIT ?3"

const std::string kSelectFiltered =
    std::string("SELECT ") + kHistoryItemColumns + " FROM history WHERE " ORVALE_HISTORY_FILTERS ORVALE_HISTORY_ORDER;

// The same statement over the newest ?6 rows only.
const std::string kSelectNewest = std::string("SELECT ") + kHistoryItemColumns + " FROM (SELECT " +
                                  kHistoryItemColumns +
                                  " FROM history ORDER BY created DESC, id DESC LIMIT ?6) WHERE " ORVALE_HISTORY_FILTERS
                                      ORVALE_HISTORY_ORDER;

// Whether the table holds more than ?1 rows.
constexpr const char* kMoreRowsThan = "SELECT 1 FROM history ORDER BY created DESC, id DESC LIMIT 1 OFFSET ?1";

// The same statement over the rows whose text the trigram index finds for the phrase ?6; the
// LIKE still decides every row.
const std::string kSelectIndexed = std::string("SELECT ") + kHistoryItemColumns +
                                   " FROM history WHERE id IN (SELECT rowid FROM history_search WHERE history_search "
                                   "MATCH ?6) AND " ORVALE_HISTORY_FILTERS ORVALE_HISTORY_ORDER;

#undef ORVALE_HISTORY_FILTERS
#undef ORVALE_HISTORY_ORDER

// Rows a search reads newest first before it turns to the index: common words fill the page
// from these alone.
constexpr std::int64_t kNewestScanRows = 4000;

// `query` with a backslash before every backslash, '%' and '_': with ESCAPE '\' LIKE then takes it
// literally.
std::string like_literal(std::string_view query) {
  std::string escaped;
  escaped.reserve(query.size());
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Runs a statement that returns no rows, under the lock the caller holds.
Status run_write(Statement& statement) {
  auto done = statement.step();
  if (!done) return done.error();
  return {};
}

}  // namespace

namespace {

Result<std::int64_t> insert_row(AppState& state, std::optional<std::string_view> recording_id, std::string_view kind,
                                std::string_view text, std::string_view raw, std::string_view app,
                                std::string_view category, double seconds, Clock& clock) {
  const bool save_history = state.settings.lock()->save_history;
  if (!save_history) return std::int64_t{0};
  if (is_blank(text)) return std::int64_t{0};
  const std::int64_t fixes = count_fixes(raw, text);

  auto db = state.db.lock();
  const std::int64_t created = clock.now_ms();
  auto insert = Statement::prepare(
      db->get(),
      "INSERT INTO history(created,kind,text,raw,app,category,fixes,seconds,recording) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  if (!insert) return insert.error();
  insert->bind(1, created);
  insert->bind(2, kind);
  insert->bind(3, text);
  insert->bind(4, raw);
  insert->bind(5, app);
  insert->bind(6, category);
  insert->bind(7, fixes);
  insert->bind(8, seconds);
  if (recording_id) insert->bind(9, *recording_id);  // else NULL
  if (auto done = run_write(*insert); !done) return done.error();
  return std::int64_t{sqlite3_last_insert_rowid(db->get())};
}

}  // namespace

Result<std::int64_t> insert_history(AppState& state, std::string_view kind, std::string_view text,
                                    std::string_view raw, std::string_view app, std::string_view category,
                                    double seconds, Clock& clock) {
  return insert_row(state, std::nullopt, kind, text, raw, app, category, seconds, clock);
}

Result<std::int64_t> insert_recorded_history(AppState& state, std::string_view recording_id, std::string_view kind,
                                             std::string_view text, std::string_view raw, std::string_view app,
                                             std::string_view category, double seconds, Clock& clock) {
  const auto id = recording_id.empty() ? std::nullopt : std::optional<std::string_view>(recording_id);
  return insert_row(state, id, kind, text, raw, app, category, seconds, clock);
}

Result<bool> history_holds_recording(AppState& state, std::string_view recording_id) {
  auto db = state.db.lock();
  auto select = Statement::prepare(db->get(), "SELECT 1 FROM history WHERE recording=?1");
  if (!select) return select.error();
  select->bind(1, recording_id);
  auto row = select->step();
  if (!row) return row.error();
  return *row;
}

Result<std::int64_t> insert_failed_history(AppState& state, std::string_view kind, std::string_view app,
                                           std::string_view category, double seconds, Clock& clock) {
  auto db = state.db.lock();
  const std::int64_t created = clock.now_ms();
  auto insert = Statement::prepare(db->get(),
                                   "INSERT INTO history(created,kind,text,raw,app,category,fixes,seconds,failed) "
                                   "VALUES(?1,?2,'','',?3,?4,0,?5,1)");
  if (!insert) return insert.error();
  insert->bind(1, created);
  insert->bind(2, kind);
  insert->bind(3, app);
  insert->bind(4, category);
  insert->bind(5, seconds);
  if (auto done = run_write(*insert); !done) return done.error();
  return std::int64_t{sqlite3_last_insert_rowid(db->get())};
}

std::optional<HistoryItem> get_history_entry(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  auto select = Statement::prepare(db->get(), kSelectById);
  if (!select) return std::nullopt;
  select->bind(1, id);
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  return history_item_from_row(select->get());
}

Status set_history_summary(AppState& state, std::int64_t id, std::string_view summary) {
  auto db = state.db.lock();
  auto update = Statement::prepare(db->get(), "UPDATE history SET summary=?1 WHERE id=?2");
  if (!update) return update.error();
  update->bind(1, summary);
  update->bind(2, id);
  return run_write(*update);
}

void set_history_audio(AppState& state, std::int64_t id, bool audio) {
  auto db = state.db.lock();
  auto update = Statement::prepare(db->get(), "UPDATE history SET audio=?1 WHERE id=?2");
  if (!update) return;
  update->bind(1, std::int64_t{audio ? 1 : 0});
  update->bind(2, id);
  (void)run_write(*update);
}

namespace {

struct HistoryQuery {
  std::string pattern;  // the query escaped for LIKE
  std::string_view kind;
  bool liked_only;
  std::string_view group;
  std::int64_t limit;
};

// Runs one of the list statements. Fails when it cannot be prepared or bound; a failure while
// stepping ends the list there, or fails too when `whole` asks for all rows or none.
Result<std::vector<HistoryItem>> run_history_select(sqlite3* db, const std::string& sql, const HistoryQuery& q,
                                                    const std::function<void(Statement&)>& bind_more,
                                                    bool whole = false) {
  auto select = Statement::prepare(db, sql);
  if (!select) return select.error();
  select->bind(1, std::string_view(q.pattern));
  select->bind(2, q.kind);
  select->bind(3, q.limit);
  select->bind(4, std::int64_t{q.liked_only ? 1 : 0});
  select->bind(5, q.group);
  bind_more(*select);
  if (auto bound = select->bind_status(); !bound) return bound.error();
  std::vector<HistoryItem> items;
  for (;;) {
    auto row = select->step();
    if (!row && whole) return row.error();
    if (!row || !*row) break;
    if (auto item = history_item_from_row(select->get())) items.push_back(std::move(*item));
  }
  return items;
}

bool has_more_rows_than(sqlite3* db, std::int64_t rows) {
  auto probe = Statement::prepare(db, kMoreRowsThan);
  if (!probe) return true;
  probe->bind(1, rows);
  auto row = probe->step();
  return !row || *row;
}

}  // namespace

Result<std::vector<HistoryItem>> query_history(AppState& state, std::string_view query, std::string_view kind,
                                               bool liked_only, std::string_view group, std::int64_t limit) {
  const HistoryQuery q{like_literal(query), kind, liked_only, group, limit};
  auto db = state.db.lock();
  auto none = [](Statement&) {};
  if (query.empty() || limit < 0) return run_history_select(db->get(), kSelectFiltered, q, none);

  // A search: the newest rows first. When they fill the page, or are all the rows, nothing older
  // can come before what they gave.
  auto newest =
      run_history_select(db->get(), kSelectNewest, q, [](Statement& s) { s.bind(6, kNewestScanRows); }, true);
  if (newest && (static_cast<std::int64_t>(newest->size()) >= limit || !has_more_rows_than(db->get(), kNewestScanRows)))
    return newest;

  // Then the index, for a query with a literal run of three characters or more.
  const std::string phrase = trigram_phrase(query);
  if (!phrase.empty() && search_index_present(db->get())) {
    auto indexed =
        run_history_select(db->get(), kSelectIndexed, q, [&](Statement& s) { s.bind(6, std::string_view(phrase)); }, true);
    if (indexed) return indexed;
  }
  return run_history_select(db->get(), kSelectFiltered, q, none);
}

}  // namespace orvale
