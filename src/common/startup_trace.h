#pragma once

#include <string_view>

namespace lirn {

// With LIRN_STARTUP_TRACE set (to anything but "0"), logs one line per
// start-up phase with the milliseconds since the first traced phase (the
// start of main). Otherwise does nothing. Safe from any thread.
void trace_startup(std::string_view phase);

}  // namespace lirn
