#pragma once
// Dictionary and snippet entries.

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_state.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

struct Entry {
  std::int64_t id = 0;  // below 1: a new entry not yet stored
  std::string phrase;
  std::string replacement;

  bool operator==(const Entry&) const = default;
};

// Maps a result row (id, phrase, replacement). Nothing when a value has another storage type.
std::optional<Entry> entry_from_row(sqlite3_stmt* row);

// Every entry of the table that `kind` names, newest first: "snippets" (exactly) names
// `snippets`, any other text `dictionary`. Unreadable rows are left out; a failure while
// stepping ends the list there. Fails with the database's text when the query cannot start.
Result<std::vector<Entry>> list_entries(AppState& state, std::string_view kind);

// The keys id, phrase, replacement in this order.
void to_json(OrderedJson& json, const Entry& entry);

}  // namespace orvale
