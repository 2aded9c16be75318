/*
 * Builds JSON read errors and their display text; of the two factories, only syntax sets a
 * position.
 */
#include "common/json/error.h"

#include <fmt/format.h>

namespace lirn::json {

std::string Error::text() const {
  if (!has_position) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

Error Error::syntax(std::string message, std::size_t line, std::size_t column) {
  return Error{ErrorKind::syntax, std::move(message), true, line, column};
}

Error Error::data(std::string message) {
  return Error{ErrorKind::data, std::move(message), false, 0, 0};
}

}  // namespace lirn::json
