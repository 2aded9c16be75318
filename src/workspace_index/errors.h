#pragma once

// The two error types of the workspace index and their display texts, which
// reach the front end unchanged.

#include <string>
#include <variant>

namespace lirn::workspace_index {

// A SQLite failure: its result code and message.
struct SqliteFailure {
  int code = 0;
  std::string message;
};

// An operating-system I/O failure, already described ("No such file or
// directory (os error 2)").
struct IoFailure {
  std::string message;
};

struct StoreError {
  enum class Kind { MissingCapability, Sqlite, Io };
  Kind kind = Kind::Sqlite;
  std::string message;  // capability message, SQLite message or I/O text
  int sqlite_code = 0;  // for Kind::Sqlite

  static StoreError missing_capability(std::string m) {
    return {Kind::MissingCapability, std::move(m)};
  }
  static StoreError sqlite(const SqliteFailure& f) { return {Kind::Sqlite, f.message, f.code}; }
  static StoreError io(const IoFailure& f) { return {Kind::Io, f.message}; }
};

struct IndexError {
  enum class Kind { StaleGeneration, InvalidPath, Store, Sqlite, Io };
  Kind kind = Kind::StaleGeneration;
  std::string message;  // path reason, SQLite message or I/O text
  StoreError store;     // for Kind::Store
  int sqlite_code = 0;  // for Kind::Sqlite

  static IndexError stale_generation() { return {Kind::StaleGeneration, {}, {}}; }
  static IndexError invalid_path(std::string reason) {
    return {Kind::InvalidPath, std::move(reason), {}};
  }
  static IndexError from_store(StoreError e) { return {Kind::Store, {}, std::move(e)}; }
  static IndexError sqlite(const SqliteFailure& f) { return {Kind::Sqlite, f.message, {}, f.code}; }
  static IndexError io(std::string text) { return {Kind::Io, std::move(text), {}}; }
};

std::string format_store_error(const StoreError& error);

// True when SQLite found the file damaged (corrupt pages or full-text
// tables, or not a database at all): the index, a cache, is then recreated.
bool is_index_damage(const IndexError& error);
std::string format_index_error(const IndexError& error);

// "<strerror text> (os error N)", the form of every I/O description here.
std::string describe_errno(int error_number);

}  // namespace lirn::workspace_index
