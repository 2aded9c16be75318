// The Agent Bridge commands: the dispatcher reads their arguments; the
// bodies belong to the Agent Bridge setup. Each status command answers with
// the status built after its operation, so it shows what was saved.
#include "bridge/setup/agent_bridge_setup.h"
#include "bridge/setup/agent_bridge_status.h"
#include "bridge/setup/agent_link.h"
#include "desktop/agent_bridge_hooks.h"
#include "desktop/dispatch/command_bodies.h"
#include "desktop/states/bridge_state.h"

namespace lirn::desktop::commands {
namespace {

namespace setup = bridge::setup;

// Builds the status afresh from the app data directory on each call; a failure to build it becomes
// the command's error.
Answer status_answer(AppRef app) {
  auto status = setup::agent_bridge_status(agent_bridge_app_data_dir(app));
  if (!status) return std::unexpected(std::move(status.error()));
  return setup::serialize_agent_bridge_status(*status);
}

// Turns the outcome of an operation into the command's answer: the operation's own error if it
// failed, otherwise the status. Callers pass the operation as an argument, so it has already run
// when the status is built.
Answer then_status(AppRef app, const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return status_answer(app);
}

// The default services, with the stop step bound to this app's in-process bridge. The lambda keeps
// a reference to `app`, which must outlive the returned services.
setup::SetupServices services(AppRef app) {
  auto services = setup::default_setup_services();
  services.stop_in_app_bridge = [&app] { stop_in_app_bridge(app); };
  return services;
}

}  // namespace

Answer get_agent_bridge_status(const CommandCall& call) { return status_answer(call.app()); }

Answer setup_agent_bridge(const CommandCall& call) {
  auto& app = call.app();
  return then_status(
      app, setup::perform_agent_bridge_setup(agent_bridge_app_data_dir(app), services(app)));
}

// One body with setup_agent_bridge.
Answer repair_agent_bridge_setup(const CommandCall& call) { return setup_agent_bridge(call); }

Answer disable_agent_bridge(const CommandCall& call) {
  auto& app = call.app();
  return then_status(
      app, setup::perform_agent_bridge_disable(agent_bridge_app_data_dir(app), services(app)));
}

Answer trust_agent_bridge_local_links(const CommandCall& call) {
  auto& app = call.app();
  return then_status(app, setup::approve_local_links(agent_bridge_app_data_dir(app)));
}

Answer mark_agent_bridge_onboarding_seen(const CommandCall& call) {
  auto& app = call.app();
  return then_status(app, setup::mark_agent_bridge_onboarding_seen(agent_bridge_app_data_dir(app)));
}

Answer set_agent_bridge_background_helper(const CommandCall& call) {
  // If `enabled` cannot be read, the command ends here, before any setting is touched.
  LIRN_DESKTOP_TRY(enabled, call.args().boolean("enabled"));
  auto& app = call.app();
  return then_status(
      app, setup::set_background_helper(agent_bridge_app_data_dir(app), enabled, services(app)));
}

// Unlike the other bridge commands it answers with the link result, not the status. Setup gets two
// callbacks, one to ensure the in-process bridge and one to register a file with it, so the app is
// reached only through them.
Answer create_agent_bridge_link(const CommandCall& call) {
  // Looked up only so that a missing BridgeState ends the command with its own error, before any
  // argument is read.
  LIRN_DESKTOP_TRY(bridge, call.state<BridgeState>("bridge"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  LIRN_DESKTOP_TRY(asset_root, call.args().optional_text("assetRoot"));
  (void)bridge;  // reached through the hooks, under its own lock
  auto& app = call.app();
  auto result = setup::create_agent_link(
      agent_bridge_app_data_dir(app), [&app] { return ensure_in_app_bridge(app); },
      [&app](const std::string& file, const std::optional<std::string>& root) {
        return register_with_in_app_bridge(app, file, root);
      },
      path, asset_root);
  // An error from either callback reaches the page only as far as create_agent_link puts it in its
  // result.
  if (!result) return std::unexpected(std::move(result.error()));
  return setup::serialize_agent_bridge_link_result(*result);
}

}  // namespace lirn::desktop::commands
