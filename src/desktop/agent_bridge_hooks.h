#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/shell_hooks.h"

namespace lirn::desktop {

// Fills the Agent Bridge hooks of shell_hooks() that are still empty: the
// settings load, and the in-process bridge's ensure and stop (used by the
// supervisor, the commands and the exit path).
void install_agent_bridge_hooks();

// The Agent Bridge's start-up steps.
struct AgentBridgeSetupSteps {
  std::function<std::expected<AgentBridgeLaunchSettings, std::string>(AppRef)> load_settings;
  std::function<StepResult(AppRef)> start_at_launch;
  std::function<StepResult(AppRef)> reconcile;
  std::function<StepResult(AppRef)> refresh_helper;
};
AgentBridgeSetupSteps agent_bridge_setup_steps();

// Registers a file with the bridge this process serves, under the
// BridgeState lock; the document URL, or "Lirn Bridge is not running here.
// Open Lirn and try again." when none runs here, or the registry's refusal.
std::expected<std::string, std::string> register_with_in_app_bridge(
    AppRef app, const std::string& path, const std::optional<std::string>& asset_root);

// The application data directory from the app's path service, or its error.
std::expected<std::filesystem::path, std::string> agent_bridge_app_data_dir(AppRef app);

// Starts or adopts the bridge under the BridgeState lock; true when this
// process serves it.
std::expected<bool, std::string> ensure_in_app_bridge(AppRef app);

// Stops a bridge this process serves (bounded wait for its tasks).
void stop_in_app_bridge(AppRef app);

}  // namespace lirn::desktop
