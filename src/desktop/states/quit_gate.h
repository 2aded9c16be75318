#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "common/synchronized.h"
#include "common/timer_thread.h"

namespace lirn::desktop {

// The quit handshake. The flags are atomics; the labels that answered sit
// behind their own mutex, because the exit waits for distinct windows, not
// for a number of calls.
struct QuitGate {
  std::atomic<std::uint64_t> expected{0};
  std::atomic<std::uint64_t> answered{0};  // calls, kept for diagnostics
  std::atomic<bool> exit_allowed{false};
  std::atomic<bool> prompting{false};
  Synchronized<std::set<std::string>> answered_labels;
  // Cuts off a silent window; last, so it is joined before the rest goes.
  TimerThread fallback_timer;
};

}  // namespace lirn::desktop
