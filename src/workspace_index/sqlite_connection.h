#pragma once

// A thin owner of one SQLite connection with a small prepared-statement
// cache. Connections are opened with SQLITE_OPEN_NOMUTEX: the owner must use
// each from one thread at a time.

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "workspace_index/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lirn::workspace_index {

class Statement;

class Connection {
 public:
  // Room for every statement the writer runs and those of a search on it.
  static constexpr std::size_t kStatementCacheSize = 32;

  // Opens `filename` with the given sqlite3_open_v2 flags (NOMUTEX is added).
  static std::expected<Connection, SqliteFailure> open(const std::string& filename, int flags);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Runs a batch of statements.
  std::expected<void, SqliteFailure> exec(const char* sql);

  // A statement prepared for this one use.
  std::expected<Statement, SqliteFailure> prepare(std::string_view sql);
  // A statement from the cache (prepared on first use, reset on return).
  std::expected<Statement, SqliteFailure> cached(std::string_view sql);

  // The connection's current error as a failure.
  SqliteFailure failure() const;
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  void close();

 private:
  friend class Statement;
  void give_back(std::string sql, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  // Most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
};

// One prepared statement. A statement taken from the cache goes back to it
// when destroyed; others are finalized.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_null(int index);
  Statement& bind(int index, std::optional<std::int64_t> value);

  // Steps once: true for a row, false when done, or the failure (also a
  // failure of any bind before it).
  std::expected<bool, SqliteFailure> step();
  // Steps to the end.
  std::expected<void, SqliteFailure> run();

  std::int64_t column_int(int index) const;
  double column_double(int index) const;
  bool column_is_null(int index) const;
  std::string column_text(int index) const;
  std::string_view column_text_view(int index) const;
  std::span<const std::uint8_t> column_blob(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, std::string cache_key);

  Connection* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string cache_key_;  // empty when not cached
  int bind_error_ = 0;
};

}  // namespace lirn::workspace_index
