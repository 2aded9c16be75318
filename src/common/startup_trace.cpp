/*
 * Logs start-up phases with their elapsed time when an environment variable asks for it.
 */
#include "common/startup_trace.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "common/log.h"

namespace lirn {
namespace {

bool enabled() {
  // The variable is read on the first call only; later changes have no effect.
  static const bool on = [] {
    const char* value = std::getenv("LIRN_STARTUP_TRACE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return on;
}

}  // namespace

void trace_startup(std::string_view phase) {
  if (!enabled()) return;
  // Set before the clock is read again below, so no phase shows a negative time.
  static const auto first = std::chrono::steady_clock::now();
  const double since_first =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
  log_line(fmt::format("startup trace {}: {:.1f} ms", phase, since_first));
}

}  // namespace lirn
