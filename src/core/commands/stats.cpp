/*
 * Computes the usage statistics from every history row. stats_command reads all rows under the
 * database lock through collect_stats_rows and stats_row_from_row, then releases it. compute_stats
 * then folds them into totals, a per-day word map, dictation categories and derived figures. Days
 * are whole kDayMs periods since the epoch, and the heat map, streak and longest run are all read
 * from the per-day map.
 */
#include "core/commands/stats.h"

#include <cmath>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/store/statement.h"

namespace orvale {

namespace {

// Rows before the first day are never in the heat map; C++ division truncates like the day rule.
std::int64_t day_of(std::int64_t ms) { return ms / kDayMs; }

// Infinite or NaN values become JSON null instead of a number.
Json rounded(double value) {
  if (!std::isfinite(value)) return nullptr;
  return std::round(value);
}

}  // namespace

std::optional<StatsRow> stats_row_from_row(sqlite3_stmt* row) {
  auto created = column_int(row, 0);
  auto kind = column_text(row, 1);
  auto text = column_text(row, 2);
  auto seconds = column_real(row, 3);
  auto fixes = column_int(row, 4);
  auto category = column_text(row, 5);
  // A row with any column of an unexpected type is dropped as a whole.
  if (!created || !kind || !text || !seconds || !fixes || !category) return std::nullopt;
  return StatsRow{std::move(*kind), std::move(*text), *created, *seconds, *fixes, std::move(*category)};
}

std::vector<StatsRow> collect_stats_rows(sqlite3_stmt* query) {
  std::vector<StatsRow> rows;
  // The loop ends on SQLITE_DONE and also on any error code, keeping the rows read so far.
  while (sqlite3_step(query) == SQLITE_ROW) {
    if (auto row = stats_row_from_row(query)) rows.push_back(std::move(*row));
  }
  return rows;
}

// ASCII bytes take a fast path where space and \t through \r are whitespace, and other bytes are
// decoded with U8_NEXT, so "a  b\n" counts 2 words.
std::size_t count_words(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t words = 0;
  bool in_word = false;
  for (std::int32_t i = 0; i < length;) {
    bool space;
    if (bytes[i] < 0x80) {
      const std::uint8_t c = bytes[i++];
      space = c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      space = c >= 0 && u_isUWhiteSpace(c);  // ill-formed bytes belong to words
    }
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::vector<std::int64_t> heat_days(const std::map<std::int64_t, std::int64_t>& day_words, std::int64_t today) {
  std::vector<std::int64_t> heat(kHeatDays, 0);
  // The window starts at today-181, so with today = 20000 the day 19819 lands at index 0 and today
  // at index 181; earlier and later days are skipped.
  auto it = day_words.lower_bound(today - (kHeatDays - 1));
  for (; it != day_words.end() && it->first <= today; ++it) heat[it->first - (today - (kHeatDays - 1))] = it->second;
  return heat;
}

Json compute_stats(const std::vector<StatsRow>& rows, std::int64_t now) {
  const std::int64_t today = day_of(now);
  std::int64_t words = 0, week = 0, meetings = 0, dict_words = 0;
  std::uint64_t fixes = 0;  // the column is the page's to fill; wrap rather than overflow
  double dict_seconds = 0;
  std::map<std::int64_t, std::int64_t> day_words;
  std::map<std::string, std::int64_t> categories;

  for (const StatsRow& row : rows) {
    const auto w = static_cast<std::int64_t>(count_words(row.text));
    words += w;
    fixes += static_cast<std::uint64_t>(row.fixes);
    // Signed: a row dated in the future counts too. Wrap-around is defined for the extremes.
    if (static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(row.created)) < kWeekMs)
      week += w;
    day_words[day_of(row.created)] += w;
    if (row.kind == "dictation") {
      dict_seconds += row.seconds;
      dict_words += w;
      // Only dictation rows feed the categories, and an empty category is counted as "other".
      ++categories[row.category.empty() ? "other" : row.category];
    } else {
      // Every kind other than "dictation" is counted here, whatever its name.
      ++meetings;
    }
  }

  // If today has no rows the streak counts back from yesterday, so with rows on days 98 and 99 and
  // today 100 the streak is 2, and with today 101 it is 0.
  const std::int64_t start = day_words.count(today) ? today : today - 1;
  std::int64_t streak = 0;
  for (std::int64_t day = start; day_words.count(day); --day) ++streak;

  std::int64_t longest = 0, run = 0;
  std::optional<std::int64_t> previous;
  // The map yields days in ascending order, so days 5, 6, 7 and 9 give runs 1, 2, 3 and 1, and
  // longest is 3.
  for (const auto& [day, unused] : day_words) {
    run = previous && day == *previous + 1 ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = day;
  }

  const double minutes = dict_seconds / 60;
  Json stats = Json::object();
  stats["categories"] = Json(categories);
  stats["count"] = static_cast<std::int64_t>(rows.size());
  stats["fixes"] = static_cast<std::int64_t>(fixes);
  stats["heat"] = heat_days(day_words, today);
  stats["longest"] = longest;
  stats["meetings"] = meetings;
  stats["minutes"] = rounded(minutes);
  stats["streak"] = streak;
  stats["today"] = today;
  stats["week"] = week;
  stats["words"] = words;
  // The rate is given only after more than 30 seconds of dictation: 120 words in 90 s gives 1.5
  // minutes and 80.
  stats["wpm"] = dict_seconds > 30 ? rounded(static_cast<double>(dict_words) / minutes) : Json(0.0);
  return stats;
}

CommandAnswer stats_command(App& app, const CommandArgs&) {
  std::vector<StatsRow> rows;
  {
    auto db = app.state.db.lock();
    auto query = Statement::prepare(db->get(), "SELECT created,kind,text,seconds,fixes,category FROM history");
    if (!query) return query.error();
    rows = collect_stats_rows(query->get());
  }
  return answer_json(compute_stats(rows, app.clock.now_ms()));
}

}  // namespace orvale
