#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace lirn::json {

// What kind of fault a read error reports. Syntax errors are faults of the
// JSON text itself (including "invalid number" and "number out of range" of
// the 128-bit fields); eof is the syntax fault of a text that stopped inside
// a value ("EOF while parsing ..."), told apart for readers of files a crash
// may have cut short; data errors are well-formed JSON that does not fit the
// record (missing/duplicate field, invalid length/type/value, unknown variant).
enum class ErrorKind { syntax, eof, data };

// A read error. `message` is the bare text ("missing field `path`"); errors
// read from JSON text also carry the 1-based line and the column where the
// reader stopped (column 0 means nothing was read on that line yet). Errors
// read from a value tree carry no position.
struct Error {
  ErrorKind kind = ErrorKind::data;
  std::string message;
  bool has_position = false;
  std::size_t line = 0;
  std::size_t column = 0;

  // The display text: message, plus " at line L column C" when positioned.
  std::string text() const;

  static Error syntax(std::string message, std::size_t line, std::size_t column);
  static Error data(std::string message);
};

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

// A failure of the writer: "failed to write whole buffer" (response body full)
// or "path contains invalid UTF-8 characters".
struct WriteError {
  std::string message;
};

}  // namespace lirn::json
