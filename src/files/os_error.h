#pragma once

#include <string>
#include <string_view>

namespace lirn::files {

// "<system message> (os error N)": how an operating-system error is appended
// to this module's messages.
std::string os_error_text(int error_number);

// True when `path` holds a NUL byte: the system would see only the text
// before it, a different path from the one asked about.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace lirn::files
