#pragma once

#include <memory>
#include <variant>

#include "bridge/setup/running_bridge.h"
#include "common/synchronized.h"
#include "common/timer_thread.h"

namespace lirn::desktop {

// The bridge as this program sees it.
struct BridgeNotStarted {};
struct BridgeServedElsewhere {};  // a healthy bridge of another process was adopted

// The bridge running in this process.
using RunningBridge = bridge::setup::RunningBridge;
struct BridgeInProcess {
  std::shared_ptr<RunningBridge> bridge;
};

using BridgeSlot = std::variant<BridgeNotStarted, BridgeInProcess, BridgeServedElsewhere>;

struct BridgeState {
  // Its lock is held for a whole bridge start, so starts from setup, the
  // supervisor and the commands take turns.
  Synchronized<BridgeSlot> slot;
  // The supervisor's passes; last, so it is joined before the rest goes.
  TimerThread supervisor;
};

}  // namespace lirn::desktop
