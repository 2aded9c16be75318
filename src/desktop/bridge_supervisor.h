#pragma once

#include "framework/ipc.h"

namespace lirn::desktop {

// One pass of the supervisor: when the Agent Bridge is enabled without a
// settings issue and no bridge runs in this process, ensure one (adopt or
// start). Errors are dropped; the next pass retries.
void bridge_supervisor_pass(framework::AppHandle& app);

// Sleeps 5 s then runs a pass, forever. The body of a detached thread.
[[noreturn]] void bridge_supervisor_loop(framework::AppHandle& app);

}  // namespace lirn::desktop
