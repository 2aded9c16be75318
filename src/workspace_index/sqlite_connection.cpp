/*
 * Owns a SQLite connection and the statements prepared on it, so that handles are released by
 * destructors rather than by callers. A caller opens a Connection, takes a Statement from
 * `prepare` or `cached`, chains binds on it, then steps it and reads columns. A bind failure is
 * held in the Statement and comes out of the next `step`. On destruction a cached Statement goes
 * back through `give_back` on its owner, so the Connection object must outlive its Statements.
 */
#include "workspace_index/sqlite_connection.h"

#include <sqlite3.h>

namespace lirn::workspace_index {

std::expected<Connection, SqliteFailure> Connection::open(const std::string& filename, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(filename.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open normally still yields a handle, which must be closed; its message is read
    // first because the handle owns that text. The handle is null when SQLite could not allocate
    // one, hence the fallback to the generic text for the code.
    SqliteFailure failure{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close(db);
    return std::unexpected(std::move(failure));
  }
  // Keeps result codes to the primary ones, so callers compare with SQLITE_BUSY (5) and do not
  // meet variants such as SQLITE_BUSY_SNAPSHOT (517).
  sqlite3_extended_result_codes(db, 0);
  Connection conn;
  conn.db_ = db;
  return conn;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from list has no guaranteed content; clearing it ensures that no statement is
  // finalized by both objects.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Cached statements are finalized while the connection is still open. A Statement still held
  // elsewhere does not make the close fail: sqlite3_close_v2 defers the real close until the last
  // one is finalized.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

SqliteFailure Connection::failure() const {
  if (!db_) return {SQLITE_MISUSE, "connection is closed"};
  return {sqlite3_errcode(db_), sqlite3_errmsg(db_)};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// SQLite may roll a transaction back by itself after some errors, so this asks the connection
// instead of tracking BEGIN and COMMIT.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::expected<void, SqliteFailure> Connection::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    SqliteFailure failure{rc, message ? message : sqlite3_errmsg(db_)};
    sqlite3_free(message);
    return std::unexpected(std::move(failure));
  }
  return {};
}

std::expected<Statement, SqliteFailure> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(failure());
  return Statement(this, stmt, {});
}

// Takes the entry out of the list instead of lending it, so two live Statements with the same SQL
// have separate handles; the second is prepared afresh. The lookup compares the full SQL text, so
// a difference in spacing is a miss.
std::expected<Statement, SqliteFailure> Connection::cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      auto entry = std::move(*it);
      cache_.erase(it);
      return Statement(this, entry.second, std::move(entry.first));
    }
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(failure());
  return Statement(this, stmt, std::string(sql));
}

void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
  // The reset ends the statement's read, and clearing the bindings frees the copied values and
  // keeps them out of the next use. The reset's result is ignored because it only repeats a
  // failure `step` has already returned.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  cache_.emplace_front(std::move(sql), stmt);
  // Returned statements enter at the front, so the back is the least recently used: a 33rd entry
  // pushes that one out.
  while (cache_.size() > kStatementCacheSize) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, std::string cache_key)
    : owner_(owner), stmt_(stmt), cache_key_(std::move(cache_key)) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_key_(std::move(other.cache_key_)),
      bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    this->~Statement();
    owner_ = other.owner_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_key_ = std::move(other.cache_key_);
    bind_error_ = other.bind_error_;
  }
  return *this;
}

// A moved-from Statement has no handle and does nothing. With a cache key and an open owner the
// handle is returned for reuse; after the owner was closed or moved from, it is finalized here.
Statement::~Statement() {
  if (!stmt_) return;
  if (!cache_key_.empty() && owner_ && owner_->db_) {
    owner_->give_back(std::move(cache_key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// Parameters are numbered from 1. The first failing code is kept and later binds do not overwrite
// it, which lets calls be chained unchecked.
Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

// SQLite copies the text (SQLITE_TRANSIENT), so it may be freed once this returns. A view whose
// data pointer is null, such as a default-made one, binds SQL NULL and not an empty text.
Statement& Statement::bind(int index, std::string_view text) {
  int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

std::expected<bool, SqliteFailure> Statement::step() {
  // After a failed bind the statement is not run at all, so it cannot act on a missing value. The
  // text comes from the code because the connection's own message may since have changed.
  if (bind_error_) return std::unexpected(SqliteFailure{bind_error_, sqlite3_errstr(bind_error_)});
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(SqliteFailure{rc, sqlite3_errmsg(sqlite3_db_handle(stmt_))});
}

std::expected<void, SqliteFailure> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

// Columns are numbered from 0, unlike parameters. SQL NULL reads as 0 here, so `column_is_null` is
// needed to tell them apart.
std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }
bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

// The view points into memory of the statement and ends with the next step, reset or release. The
// text is fetched before its length because fetching may convert the value and change its byte
// count.
std::string_view Statement::column_text_view(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::string Statement::column_text(int index) const { return std::string(column_text_view(index)); }

std::span<const std::uint8_t> Statement::column_blob(int index) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
  // empty span.
  if (!data) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

}  // namespace lirn::workspace_index
