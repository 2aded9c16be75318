#pragma once

#include <cstddef>

namespace lirn {

// The largest body of a document write (a whole note in one PUT): what the
// bridge reads on its document route and what the local proxy forwards
// there, so a note that can be read through a link can be saved through it.
inline constexpr std::size_t kDocumentBodyLimit = 268'435'456;

}  // namespace lirn
