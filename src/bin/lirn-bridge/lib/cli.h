#pragma once

// The lirn-bridge commands: url, serve, doctor and print-skill. Each returns
// the text the program prints: a result (stdout, exit 0) or an error (stderr,
// exit 1).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bin/lirn-bridge/lib/bridge_client.h"
#include "bridge/records/discovery_record.h"
#include "bridge/records/owner_record.h"

namespace lirn::bridge::cli {

inline constexpr std::string_view kUsage =
    "Usage: lirn-bridge url <path-to-file> [--asset-root <dir>]\n"
    "       lirn-bridge serve\n"
    "       lirn-bridge doctor\n"
    "       lirn-bridge print-skill";
inline constexpr std::string_view kUrlUsage =
    "Usage: lirn-bridge url <path-to-file> [--asset-root <dir>]";
inline constexpr std::string_view kNoAppDataDir = "Could not locate Lirn app data directory";
inline constexpr std::string_view kDiscoveryPathVariable = "LIRN_BRIDGE_DISCOVERY_PATH";

using CliResult = std::expected<std::string, std::string>;

CliResult run_cli(const std::vector<std::string>& args);

struct UrlArguments {
  std::string path;
  std::optional<std::string> asset_root;  // an empty --asset-root= counts as none
  bool asset_root_given = false;
};
// The url usage line on any misplaced option, a second path or asset root, a
// missing value, no path, or an argument that is not UTF-8.
std::expected<UrlArguments, std::string> parse_url_arguments(std::span<const std::string> args);

// The current directory as the asset root, when the file lies inside it, it
// is not "/" and it is neither home nor an ancestor of home.
std::optional<std::string> default_asset_root(std::string_view path_argument,
                                              const std::string& cwd,
                                              const std::optional<std::string>& home);

// The helper's own rule for the application data directory (primary, else an
// existing legacy one); none when there is no data home.
std::optional<std::filesystem::path> cli_app_data_dir();
// $LIRN_BRIDGE_DISCOVERY_PATH, else $LIRN_BRIDGE_APP_DATA_DIR/browser_bridge.json,
// else the app data directory's.
std::filesystem::path resolve_discovery_path(const std::filesystem::path& app_data_dir);

CliResult url_command(const std::string& path, const std::optional<std::string>& asset_root,
                      const std::filesystem::path& app_data_dir,
                      const std::filesystem::path& discovery_path);
CliResult serve_command();
CliResult doctor_command();
CliResult print_skill_command();

// $LIRN_BRIDGE_ASSET_DIR, else beside the program, else ./dist.
std::expected<std::filesystem::path, std::string> locate_bridge_assets();
// False only for settings that load cleanly and say disabled.
bool helper_should_keep_running(const std::filesystem::path& app_data_dir);

std::expected<DiscoveryRecord, BridgeCallError> read_discovery(const std::filesystem::path& path);
// GET /health with a fresh nonce: ok, version 1, the probed port, a proof of
// the record's proxy secret, and this build.
std::expected<HealthResponse, BridgeCallError> probe_health(const DiscoveryRecord& record);
std::expected<DiscoveryRecord, BridgeCallError> find_healthy_bridge(
    const std::filesystem::path& discovery_path);

}  // namespace lirn::bridge::cli
