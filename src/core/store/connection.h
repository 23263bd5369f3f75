#pragma once
// The one SQLite connection of the process, closed when its owner goes.

#include <memory>
#include <sqlite3.h>

namespace orvale {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

}  // namespace orvale
