#pragma once

#include <span>
#include <string>
#include <vector>

namespace lirn::desktop {

// The document paths among the arguments that follow the program path:
// switches ("--" and at least two characters) are dropped, as is anything
// that is not an existing regular file (links followed) of an enabled file
// kind, or not valid UTF-8; later exact duplicates are dropped. Paths are
// kept as given.
std::vector<std::string> command_line_documents(std::span<const std::string> arguments);

}  // namespace lirn::desktop
