#pragma once
// A row of `history` as the pages and the engine see it.

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>

#include "core/util/json.h"

namespace orvale {

struct HistoryItem {
  std::int64_t id = 0;
  std::int64_t created = 0;  // ms since the Unix epoch
  std::string kind;          // "dictation", "transform" or "meeting"
  std::string text;
  std::string raw;
  std::string app;
  double seconds = 0;
  std::string summary;
  bool liked = false;
  std::string group;  // column `grp`
  bool audio = false;  // recordings/<id>.wav exists
  bool failed = false;

  bool operator==(const HistoryItem&) const = default;
};

// The select list that history_item_from_row reads, in its column order.
inline constexpr const char* kHistoryItemColumns = "id,created,kind,text,raw,app,seconds,summary,liked,grp,audio,failed";

// Maps a result row of kHistoryItemColumns. Nothing when a value has another storage type
// (NULL or a blob where a text belongs, a real where an integer belongs...); `seconds` also
// takes an integer.
std::optional<HistoryItem> history_item_from_row(sqlite3_stmt* row);

// The twelve keys in declaration order, `group` for the column grp, flags as booleans.
void to_json(OrderedJson& json, const HistoryItem& item);

}  // namespace orvale
