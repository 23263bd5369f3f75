/*
 * Wraps SQLite's prepare, bind, step and exec in Result errors. A Statement owns its handle and
 * finalizes it; a failed bind is kept until the next step; the column readers give a value only
 * for the matching storage type.
 */
#include "core/store/statement.h"

namespace orvale {

namespace {
Error database_error(sqlite3* db) { return fail(sqlite3_errmsg(db)); }
constexpr const char* kNotOpen = "the database is not open";
}  // namespace

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  if (!db) return fail(kNotOpen);
  sqlite3_stmt* stmt = nullptr;
  // Passing the size means `sql` need not end in a NUL byte, which a string_view does not promise.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // Finalizing a null handle is a no-op in SQLite, so this is harmless when prepare left `stmt`
    // null.
    sqlite3_finalize(stmt);
    return database_error(db);
  }
  return Statement(db, stmt);
}

// Only the first failed bind is kept; later binds, even successful ones, never clear it.
void Statement::keep_bind_error(int rc) {
  // sqlite3_errmsg may describe a later call; the code's own text is stable.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errstr(rc);
}

void Statement::bind(int index, std::int64_t value) {
  keep_bind_error(sqlite3_bind_int64(stmt_.get(), index, value));
}

void Statement::bind(int index, double value) {
  keep_bind_error(sqlite3_bind_double(stmt_.get(), index, value));
}

void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away right after the bind.
  keep_bind_error(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8));
}

Result<bool> Statement::step() {
  // Once a bind has failed, the statement never runs; every step returns that same error.
  if (bind_error_) return fail(*bind_error_);
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, SQLITE_BUSY for example, is reported with the connection's error text.
  return database_error(db_);
}

Status exec_sql(sqlite3* db, const std::string& sql) {
  if (!db) return fail(kNotOpen);
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  // The message from sqlite3_exec is preferred, with the connection's text as the fallback;
  // sqlite3_free accepts a null message.
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return fail(std::move(text));
}

std::optional<std::int64_t> column_int(sqlite3_stmt* stmt, int column) {
  // NULL, REAL, TEXT and BLOB values all give nullopt; nothing is converted.
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt, column);
}

std::optional<std::string> column_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  int size = sqlite3_column_bytes(stmt, column);
  if (!bytes) {
    // A null pointer is an empty text, unless the conversion ran out of memory.
    if (sqlite3_errcode(sqlite3_db_handle(stmt)) == SQLITE_NOMEM) return std::nullopt;
    return std::string();
  }
  return std::string(bytes, static_cast<std::size_t>(size));
}

std::optional<double> column_real(sqlite3_stmt* stmt, int column) {
  int type = sqlite3_column_type(stmt, column);
  // An INTEGER 3 reads as 3.0; NULL, TEXT and BLOB values give nullopt.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_double(stmt, column);
}

}  // namespace orvale
