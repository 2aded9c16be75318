#pragma once

// Finding the bridge helper program, telling whether it carries the browser
// app, starting it in the background, and replacing a running helper of
// another build.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kHelperProgramName = "lirn-bridge";
inline constexpr std::string_view kHelperPathVariable = "LIRN_BRIDGE_HELPER_PATH";
inline constexpr std::string_view kAllowUnbundledHelperVariable =
    "LIRN_BRIDGE_ALLOW_UNBUNDLED_HELPER";
inline constexpr std::string_view kAssetDirVariable = "LIRN_BRIDGE_ASSET_DIR";

// readlink("/proc/self/exe"); the error is the system's text.
std::expected<std::filesystem::path, std::string> own_executable_path();

// $LIRN_BRIDGE_HELPER_PATH (empty counts as set), else this program when it
// is named lirn-bridge, else lirn-bridge beside it. Must be a regular file:
// "Agent Bridge helper binary is missing: <path>".
std::expected<std::filesystem::path, std::string> resolve_bridge_helper_path();

// The directories beside a program that may hold the browser app, in order:
// assets, ../Resources/bridge-assets, bridge-assets, ../share/lirn/web.
std::vector<std::filesystem::path> bundled_asset_candidates(
    const std::filesystem::path& program_dir);

// index.html is a regular file (links followed) in `dir`.
bool holds_browser_app(const std::filesystem::path& dir);

bool helper_has_browser_app(const std::filesystem::path& helper);
// True only when the helper is found and has no browser app.
bool helper_lacks_browser_app();

// Starts `program args...` in its own session with the standard streams on
// /dev/null and this process's environment with `env` set on top. Never
// waits; the child is reaped in the background if it ends first. The error
// is the system's text.
std::expected<void, std::string> spawn_detached(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env);

// `helper serve` with LIRN_BRIDGE_APP_DATA_DIR; failures are dropped.
void spawn_bridge_helper(const std::filesystem::path& helper,
                         const std::filesystem::path& app_data_dir);

// The login item's start: resolve the helper and the primary data directory
// (no legacy directory), spawn; silent on every failure.
void start_bridge_helper_detached();

// Replaces a background helper of another build that the discovery file
// names; true when a helper was started.
bool refresh_helper_from_discovery(const std::filesystem::path& app_data_dir,
                                   const AgentBridgeSettings& settings,
                                   const std::filesystem::path& helper);

// The desktop start-up's refresh. `app_data_dir` is the path service's
// answer; its error gives "Agent Bridge settings directory unavailable: ...".
std::expected<void, std::string> refresh_bridge_helper(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

}  // namespace lirn::bridge::setup
