#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/shell_hooks.h"
#include "desktop/startup_reveal.h"
#include "framework/ipc.h"

namespace lirn::desktop {

struct SetupOptions {
  // The reveal deadline of the main window.
  std::chrono::milliseconds reveal_deadline = startup_reveal_deadline();
  bool start_supervisor = true;
};

// The start-up steps other subsystems provide. Each is a required
// constructor argument (an empty one is refused), so no build can skip one
// unnoticed.
struct SetupSteps {
  using Step = std::function<StepResult(AppRef)>;
  using BuildMenu = std::function<StepResult(AppRef, const MenuRequest&)>;
  using LoadBridgeSettings =
      std::function<std::expected<AgentBridgeLaunchSettings, std::string>(AppRef)>;
  using RestoreSession = std::function<void(AppRef)>;

  // Throws std::invalid_argument naming the first empty step.
  SetupSteps(BuildMenu build_menu, LoadBridgeSettings load_settings, Step start_at_launch,
             Step reconcile, Step refresh_helper, RestoreSession restore);

  BuildMenu build_app_menu;
  LoadBridgeSettings load_bridge_settings;
  Step start_bridge_at_launch;
  Step reconcile_bridge;
  Step refresh_bridge_helper;
  RestoreSession restore_session;
  // A window backdrop, where the platform has one (none here).
  std::function<void(AppRef, std::string_view label)> apply_backdrop;
};

// The program's own steps: the native menu, the Agent Bridge and session
// restore.
SetupSteps program_setup_steps();

// The start-up work, once, on the main thread, after the configured windows
// exist: queue the command line's documents, theme and native menu,
// backdrop, Agent Bridge (launch start, reconciliation, helper refresh,
// supervisor), session restore and the main window's reveal deadline. Only a
// failed menu build (or a supervisor that cannot start) is an error.
std::expected<void, std::string> setup_app(framework::AppHandle& app,
                                           std::span<const std::string> argv,
                                           const SetupSteps& steps,
                                           const SetupOptions& options = {});

}  // namespace lirn::desktop
