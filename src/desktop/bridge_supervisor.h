#pragma once

#include <chrono>

#include "framework/ipc.h"

namespace lirn::desktop {

// One pass of the supervisor: when the Agent Bridge is enabled without a
// settings issue and no bridge runs in this process, ensure one (adopt or
// start). Errors are dropped; the next pass retries.
void bridge_supervisor_pass(framework::AppHandle& app);

inline constexpr std::chrono::milliseconds kSupervisorPeriod{5000};

// Runs a pass every `period` on the BridgeState's supervisor timer, until
// stop_bridge_supervisor (the exit path) or the state goes. False without a
// BridgeState.
bool start_bridge_supervisor(framework::AppHandle& app,
                             std::chrono::milliseconds period = kSupervisorPeriod);
void stop_bridge_supervisor(framework::AppHandle& app);

}  // namespace lirn::desktop
