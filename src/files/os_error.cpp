#include "files/os_error.h"

#include <fmt/format.h>

#include <system_error>

namespace lirn::files {

std::string os_error_text(int error_number) {
  // generic_category().message() uses strerror_r, so it is safe from any thread.
  return fmt::format("{} (os error {})", std::generic_category().message(error_number),
                     error_number);
}

}  // namespace lirn::files
