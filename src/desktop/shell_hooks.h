#pragma once

#include <expected>
#include <functional>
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
};

// The launch-relevant part of the Agent Bridge settings.
struct AgentBridgeLaunchSettings {
  bool enabled = false;
  bool has_issue = false;  // unreadable, malformed or unsupported settings
};

using AppRef = framework::AppHandle&;
using StepResult = std::expected<void, std::string>;

// The parts of the shell's start-up and commands that other subsystems
// provide. Each is empty until its subsystem is built and installs it before
// run(); the shell logs a skipped step and goes on. Installed on the main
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

  // The native menu model; a failure at setup is fatal.
  std::function<StepResult(AppRef, const MenuRequest&)> build_app_menu;
  std::function<void(AppRef, std::string_view label)> apply_mica_backdrop;

  // Agent Bridge.
  std::function<std::expected<AgentBridgeLaunchSettings, std::string>(AppRef)>
      load_or_migrate_agent_bridge_settings;
  std::function<StepResult(AppRef)> start_in_app_bridge_at_launch;
  std::function<StepResult(AppRef)> reconcile_agent_bridge;
  std::function<StepResult(AppRef)> refresh_bridge_helper;
  std::function<StepResult(AppRef)> ensure_in_app_bridge;
  // Stops a bridge served inside this process (one served by the background
  // helper is left alone); run when the exit proceeds.
  std::function<void(AppRef)> stop_in_app_bridge;

  // Restores last_session.json into the main window (or shows the library).
  std::function<void(AppRef)> restore_session;
};

ShellHooks& shell_hooks();

}  // namespace lirn::desktop
