#pragma once

// The operations that change the Agent Bridge installation as a whole:
// setup (also repair), the start-up reconciliation, disable, approving the
// local links and the background helper switch. Each load-modify-save of
// agent_bridge.json runs under the settings lock, so a `lirn-bridge url`
// saving at the same time can neither lose nor undo it.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

using AppDataDir = std::expected<std::filesystem::path, std::string>;

// The steps that reach outside the settings file and the installed files,
// replaceable in tests. The defaults are the real ones; `stop_in_app_bridge`
// is empty unless the desktop program serves a bridge.
struct SetupServices {
  std::function<std::expected<std::filesystem::path, std::string>()> resolve_helper;
  std::function<bool(const std::filesystem::path&)> helper_has_browser_app;
  std::function<std::expected<InstallRecord, std::string>(bool, const InstallRecord&)>
      set_login_item;
  std::function<std::expected<void, std::string>()> remove_login_item;
  std::function<bool(const std::filesystem::path&, const AgentBridgeSettings&,
                     const std::filesystem::path&)>
      refresh_helper;
  std::function<void(const std::filesystem::path& helper,
                     const std::filesystem::path& app_data_dir)>
      spawn_helper;
  std::function<void()> stop_in_app_bridge;
};

SetupServices default_setup_services();

inline constexpr std::string_view kNoBrowserAppMessage =
    "This build of Lirn can't run the background helper (it has no bundled browser app). Set up "
    "Agent Bridge "
    "from the installed Lirn.";

std::expected<void, std::string> perform_agent_bridge_setup(const AppDataDir& app_data_dir,
                                                            const SetupServices& services);

// Called once at start-up; does nothing while the bridge is off or its
// settings have an issue, and saves only when a member changed.
std::expected<void, std::string> reconcile_agent_bridge(const AppDataDir& app_data_dir,
                                                        const SetupServices& services);

// The changed settings, or none when nothing changed.
std::expected<std::optional<AgentBridgeSettings>, std::string> reconcile_installation(
    const std::filesystem::path& app_data_dir, AgentBridgeSettings settings,
    const std::filesystem::path& helper, const SetupServices& services);

// Saves the disabled settings before removing the login item, so a failed
// removal still leaves the bridge off.
std::expected<void, std::string> perform_agent_bridge_disable(const AppDataDir& app_data_dir,
                                                              const SetupServices& services);

std::expected<void, std::string> approve_local_links(const AppDataDir& app_data_dir);

std::expected<void, std::string> set_background_helper(const AppDataDir& app_data_dir, bool enabled,
                                                       const SetupServices& services);

// Drops an issue (a malformed file becomes the defaults) and sets
// onboardingSeen.
std::expected<void, std::string> mark_agent_bridge_onboarding_seen(const AppDataDir& app_data_dir);

}  // namespace lirn::bridge::setup
