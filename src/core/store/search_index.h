#pragma once
// A derived trigram index of history.text that speeds up the history search. It is never the
// record: the history rows stay the source of truth, triggers keep the index in step with them,
// a missing or incomplete index is rebuilt from them, and every candidate it gives is checked
// against the row with the search's own LIKE. A search returns exactly the rows of the plain
// statement.

#include <sqlite3.h>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kSearchIndexTable = "history_search";

// Creates the index and its three triggers when any of them is missing, and fills it from the
// rows, in one transaction. Returns the database's text on failure (the file is then unchanged
// and searches read every row).
Status ensure_search_index(sqlite3* db);

// Deletes every history row, and with them the whole index in one step. Returns the database's
// text on failure; nothing is deleted then.
Status delete_all_history(sqlite3* db);

// True when the index and its triggers are all there.
bool search_index_present(sqlite3* db);

// `query` as an FTS5 phrase in double quotes (the search takes the whole query literally); ""
// when it is shorter than three characters, holds a NUL byte or is not UTF-8 text.
std::string trigram_phrase(std::string_view query);

}  // namespace orvale
