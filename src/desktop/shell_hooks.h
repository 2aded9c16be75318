#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/recent_document_entry.h"
#include "desktop/window_kind.h"
#include "framework/app.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// The request of a native menu build.
struct MenuRequest {
  std::vector<json::RecentDocumentEntry> recent_documents;
  std::string theme_mode;  // "dark" or "light"
  WindowKind kind = WindowKind::workspace;
  bool can_reopen_closed_tab = false;
  // The page's accelerator for a menu item id (its command registry); an
  // item not named keeps its built-in one.
  std::map<std::string, std::string, std::less<>> accelerators;
};

// The launch-relevant part of the Agent Bridge settings.
struct AgentBridgeLaunchSettings {
  bool enabled = false;
  bool has_issue = false;  // unreadable, malformed or unsupported settings
};

using AppRef = framework::AppHandle&;
using StepResult = std::expected<void, std::string>;

// The parts of the shell's commands and run events that other subsystems
// provide (start-up takes its steps as SetupSteps). Installed on the main
// thread before run(); read afterwards without a lock.
struct ShellHooks {
  // Registered by run() in this order after the managed states: the
  // navigation guard, the framework's plugins (opener, file system, dialog,
  // process, updater), then after the IPC handler the window-event handler.
  framework::NavigationHook guard_navigation;
  std::vector<framework::Plugin> framework_plugins;
  framework::WindowEventHandler handle_window_event;
  // Run events other than ready (exit requested, exit): the quit handshake
  // and the exit path.
  framework::RunEventHandler handle_run_event;

  // The native menu model, rebuilt by update_menu (start-up builds it
  // through its own required step).
  std::function<StepResult(AppRef, const MenuRequest&)> build_app_menu;

  // Agent Bridge, for the supervisor and the commands.
  std::function<std::expected<AgentBridgeLaunchSettings, std::string>(AppRef)>
      load_or_migrate_agent_bridge_settings;
  std::function<StepResult(AppRef)> ensure_in_app_bridge;
  // Stops a bridge served inside this process (one served by the background
  // helper is left alone); run when the exit proceeds.
  std::function<void(AppRef)> stop_in_app_bridge;
};

ShellHooks& shell_hooks();

}  // namespace lirn::desktop
