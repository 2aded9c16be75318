/*
 * Sorts JSON faults and operating system errors into the kinds of StoreReadError, keeping the text
 * of the source error in both cases.
 */
#include "bridge/records/store_read_error.h"

#include <cerrno>

#include "common/paths.h"

namespace lirn::bridge {

StoreReadError store_content_error(const json::Error& error) {
  const bool eof = error.kind == json::ErrorKind::eof;
  return StoreReadError{
      eof ? StoreReadError::Kind::UnexpectedEof : StoreReadError::Kind::InvalidData, error.text()};
}

StoreReadError store_io_error(const std::error_code& error) {
  // Any code but ENOENT, such as EACCES, becomes Io.
  return StoreReadError{
      error.value() == ENOENT ? StoreReadError::Kind::NotFound : StoreReadError::Kind::Io,
      io_error_text(error)};
}

}  // namespace lirn::bridge
