/*
 * Rethrows the stored exception to learn its type; null and non-standard exceptions both end in
 * the fallback.
 */
#include "common/exception_text.h"

namespace lirn {

std::string exception_text(std::exception_ptr error, std::string_view fallback) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return std::string(fallback);
}

}  // namespace lirn
