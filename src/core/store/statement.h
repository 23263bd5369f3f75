#pragma once
// One prepared statement on the shared connection, finalized when it goes. Used only while the
// caller holds the `db` lock: prepare, bind, step through the rows, finish.

#include <cstdint>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

class Statement {
 public:
  // Prepares `sql` on `db`. Fails with the database's error text (or when `db` is null).
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // Binds ?index. A failed bind is kept and reported by the next step().
  void bind(int index, std::int64_t value);
  void bind(int index, double value);
  void bind(int index, std::string_view value);

  // The first failed bind, if any.
  Status bind_status() const { return bind_error_ ? Status(fail(*bind_error_)) : Status(); }

  // Runs to the next row: true for a row, false when done, the database's error text on failure.
  Result<bool> step();

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void keep_bind_error(int rc);

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  std::optional<std::string> bind_error_;
};

// Runs statements that take no parameters and return no rows. Fails with the database's text.
Status exec_sql(sqlite3* db, const std::string& sql);

// Strict column readers: each gives nothing when the value has another storage type.
std::optional<std::int64_t> column_int(sqlite3_stmt* stmt, int column);
std::optional<std::string> column_text(sqlite3_stmt* stmt, int column);
// An integer value is converted.
std::optional<double> column_real(sqlite3_stmt* stmt, int column);

}  // namespace orvale
