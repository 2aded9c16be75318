#pragma once

#include <string_view>

namespace lirn {

// Writes one event line to standard error as "[lirn] <text>". Safe from any
// thread; a line is never interleaved with another.
void log_line(std::string_view text);

// The same with a caller-chosen prefix, for the few lines that carry another
// program's tag.
void log_line_prefixed(std::string_view prefix, std::string_view text);

}  // namespace lirn
