// The Agent Bridge commands: the dispatcher reads their arguments; the
// bodies belong to the Agent Bridge setup.
#include "desktop/dispatch/command_bodies.h"
#include "desktop/states/bridge_state.h"

namespace lirn::desktop::commands {
namespace {

Answer unavailable(const CommandCall& call) {
  return std::unexpected(command_unavailable_error(call.command()));
}

}  // namespace

Answer get_agent_bridge_status(const CommandCall& call) { return unavailable(call); }
Answer setup_agent_bridge(const CommandCall& call) { return unavailable(call); }
// One body with setup_agent_bridge.
Answer repair_agent_bridge_setup(const CommandCall& call) { return setup_agent_bridge(call); }
Answer disable_agent_bridge(const CommandCall& call) { return unavailable(call); }
Answer trust_agent_bridge_local_links(const CommandCall& call) { return unavailable(call); }
Answer mark_agent_bridge_onboarding_seen(const CommandCall& call) { return unavailable(call); }

Answer set_agent_bridge_background_helper(const CommandCall& call) {
  LIRN_DESKTOP_TRY(enabled, call.args().boolean("enabled"));
  return unavailable(call);
}

Answer create_agent_bridge_link(const CommandCall& call) {
  LIRN_DESKTOP_TRY(bridge, call.state<BridgeState>("bridge"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  LIRN_DESKTOP_TRY(asset_root, call.args().optional_text("assetRoot"));
  return unavailable(call);
}

}  // namespace lirn::desktop::commands
