/*
 * Tries to keep an in-process bridge running by repeating a short check on a timer held in
 * BridgeState. A pass leaves quietly at the first condition that does not hold, and calls the hook
 * only when the slot holds no BridgeInProcess.
 */
#include "desktop/bridge_supervisor.h"

#include <variant>

#include "desktop/shell_hooks.h"
#include "desktop/states/bridge_state.h"

namespace lirn::desktop {

void bridge_supervisor_pass(framework::AppHandle& app) {
  const auto& hooks = shell_hooks();
  if (!hooks.load_or_migrate_agent_bridge_settings || !hooks.ensure_in_app_bridge) return;
  auto settings = hooks.load_or_migrate_agent_bridge_settings(app);
  if (!settings || !settings->enabled || settings->has_issue) return;
  auto* bridge = app.states().try_get<BridgeState>();
  if (bridge == nullptr) return;
  // The look at the slot ends inside with(), so nothing of it is still held when the hook below
  // takes the lock.
  if (bridge->slot.with(
          [](const BridgeSlot& slot) { return std::holds_alternative<BridgeInProcess>(slot); }))
    return;
  (void)hooks.ensure_in_app_bridge(app);  // takes the lock itself
}

bool start_bridge_supervisor(framework::AppHandle& app, std::chrono::milliseconds period) {
  auto* bridge = app.states().try_get<BridgeState>();
  if (bridge == nullptr) return false;
  // The app outlives its states, and the timer is joined with its state.
  bridge->supervisor.every(period, [&app]() { bridge_supervisor_pass(app); });
  return true;
}

void stop_bridge_supervisor(framework::AppHandle& app) {
  if (auto* bridge = app.states().try_get<BridgeState>()) bridge->supervisor.stop();
}

}  // namespace lirn::desktop
