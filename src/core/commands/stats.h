#pragma once
// The usage figures of the Home and Insights tabs, computed afresh from every history row.

#include <cstdint>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command_answer.h"

namespace orvale {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kWeekMs = 7 * kDayMs;
inline constexpr int kHeatDays = 182;

// One row of the statistics query.
struct StatsRow {
  std::string kind;
  std::string text;
  std::int64_t created = 0;
  double seconds = 0;
  std::int64_t fixes = 0;
  std::string category;
};

// Maps a row of "SELECT created,kind,text,seconds,fixes,category"; nothing when a column has
// another type (`seconds` also takes an integer).
std::optional<StatsRow> stats_row_from_row(sqlite3_stmt* row);

// Every readable row of the prepared query, in the database's order; unreadable rows are
// skipped, a failing step ends the list.
std::vector<StatsRow> collect_stats_rows(sqlite3_stmt* query);

// Maximal runs of characters outside Unicode White_Space.
std::size_t count_words(std::string_view text);

// The words of the days today-181 .. today, oldest first, 0 for a day without rows.
std::vector<std::int64_t> heat_days(const std::map<std::int64_t, std::int64_t>& day_words, std::int64_t today);

// The statistics object of `rows` at `now` (ms since the epoch), keys in alphabetical order.
Json compute_stats(const std::vector<StatsRow>& rows, std::int64_t now);

// The `stats` command: the statistics object, or the database's error when the query cannot
// be prepared.
CommandAnswer stats_command(App& app, const CommandArgs& args);

}  // namespace orvale
