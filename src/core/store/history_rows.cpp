#include "core/store/history_rows.h"

#include <string>

#include "core/store/fixes.h"
#include "core/store/statement.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

const std::string kSelectById = std::string("SELECT ") + kHistoryItemColumns + " FROM history WHERE id=?1";

const std::string kSelectFiltered =
    std::string("SELECT ") + kHistoryItemColumns +
    " FROM history WHERE (?1='' OR text LIKE '%'||?1||'%') AND (?2='' OR kind=?2) AND (?4=0 OR liked=1) AND "
    "(?5='' OR grp=?5) ORDER BY created DESC LIMIT ?3";

// Runs a statement that returns no rows, under the lock the caller holds.
Status run_write(Statement& statement) {
  auto done = statement.step();
  if (!done) return done.error();
  return {};
}

}  // namespace

Result<std::int64_t> insert_history(AppState& state, std::string_view kind, std::string_view text,
                                    std::string_view raw, std::string_view app, std::string_view category,
                                    double seconds, Clock& clock) {
  const bool save_history = state.settings.lock()->save_history;
  if (!save_history) return std::int64_t{0};
  if (is_blank(text)) return std::int64_t{0};
  const std::int64_t fixes = count_fixes(raw, text);

  auto db = state.db.lock();
  const std::int64_t created = clock.now_ms();
  auto insert = Statement::prepare(
      db->get(),
      "INSERT INTO history(created,kind,text,raw,app,category,fixes,seconds) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!insert) return insert.error();
  insert->bind(1, created);
  insert->bind(2, kind);
  insert->bind(3, text);
  insert->bind(4, raw);
  insert->bind(5, app);
  insert->bind(6, category);
  insert->bind(7, fixes);
  insert->bind(8, seconds);
  if (auto done = run_write(*insert); !done) return done.error();
  return std::int64_t{sqlite3_last_insert_rowid(db->get())};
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

Result<std::vector<HistoryItem>> query_history(AppState& state, std::string_view query, std::string_view kind,
                                               bool liked_only, std::string_view group, std::int64_t limit) {
  auto db = state.db.lock();
  auto select = Statement::prepare(db->get(), kSelectFiltered);
  if (!select) return select.error();
  select->bind(1, query);
  select->bind(2, kind);
  select->bind(3, limit);
  select->bind(4, std::int64_t{liked_only ? 1 : 0});
  select->bind(5, group);
  if (auto bound = select->bind_status(); !bound) return bound.error();
  std::vector<HistoryItem> items;
  for (;;) {
    auto row = select->step();
    if (!row || !*row) break;
    if (auto item = history_item_from_row(select->get())) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace orvale
