/*
 * Turns the two error types into display text and tells file damage from other failures. An
 * IndexError either carries its own message or wraps a StoreError, and both the formatter and the
 * damage check look inside the wrapped one.
 */
#include "workspace_index/errors.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>

namespace lirn::workspace_index {

std::string format_store_error(const StoreError& error) {
  switch (error.kind) {
    case StoreError::Kind::MissingCapability:
      return "bundled SQLite missing capability: " + error.message;
    case StoreError::Kind::Sqlite:
      return "sqlite error: " + error.message;
    case StoreError::Kind::Io:
      return "io error: " + error.message;
  }
  return error.message;
}

std::string format_index_error(const IndexError& error) {
  switch (error.kind) {
    case IndexError::Kind::StaleGeneration:
      return "workspace is not the active index generation";
    case IndexError::Kind::InvalidPath:
      return "invalid path: " + error.message;
    case IndexError::Kind::Store:
      return format_store_error(error.store);
    case IndexError::Kind::Sqlite:
      return "sqlite error: " + error.message;
    case IndexError::Kind::Io:
      return "io error: " + error.message;
  }
  return error.message;
}

std::string describe_errno(int error_number) {
  char buffer[256];
  // This is the GNU strerror_r: it returns the text and may leave `buffer` unused, so the returned
  // pointer is what gets formatted.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

bool is_index_damage(const IndexError& error) {
  int code =
      error.kind == IndexError::Kind::Sqlite ? error.sqlite_code
      : (error.kind == IndexError::Kind::Store && error.store.kind == StoreError::Kind::Sqlite)
          ? error.store.sqlite_code
          : 0;
  // The low byte is the primary result code. An extended code such as 267 (SQLITE_CORRUPT_VTAB)
  // becomes 11, SQLITE_CORRUPT; the 0 used for other kinds matches neither.
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

}  // namespace lirn::workspace_index
