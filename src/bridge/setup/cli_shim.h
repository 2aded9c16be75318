#pragma once

// The `lirn-bridge` command shims agents run: a fallback shim in the app data
// directory's bin running the helper program, and a plain one in the user's
// local bin running the fallback. Both are small sh scripts.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kShimMark = "# Lirn-managed Agent Bridge CLI shim";
inline constexpr std::string_view kShimName = "lirn-bridge";
inline constexpr std::string_view kCliInstallDirVariable = "LIRN_BRIDGE_CLI_INSTALL_DIR";

enum class CliShimState { Current, Missing, ManagedStale, Unmanaged, ReadFailed, Unavailable };
std::string_view cli_shim_state_name(CliShimState state);

struct CliShimInspection {
  CliShimState state = CliShimState::Missing;
  std::optional<std::string> message;
};

struct CliShimReport {
  InstallRecord record;
  std::filesystem::path fallbackPath;
  std::optional<std::filesystem::path> plainPath;
  CliShimInspection fallback;
  CliShimInspection plain;
  bool plainConflict = false;
};

// The target in sh single quotes ('\'' for a quote inside).
std::string shell_single_quote(std::string_view text);

// "#!/bin/sh", the mark line, "exec '<target>' \"$@\"", LF line ends.
std::string cli_shim_text(const std::filesystem::path& target);

std::filesystem::path fallback_cli_shim_path(const std::filesystem::path& app_data_dir);
// $LIRN_BRIDGE_CLI_INSTALL_DIR, else USERPROFILE or HOME + .local/bin.
std::optional<std::filesystem::path> plain_cli_shim_path();

// Atomic write, mode 0755; the error is the system's text.
std::expected<void, std::string> write_cli_shim(const std::filesystem::path& shim,
                                                const std::filesystem::path& target);

// Current only when the exec line names the target exactly and the file can
// be run.
CliShimInspection inspect_cli_shim(const std::filesystem::path& shim,
                                   const std::optional<std::filesystem::path>& expected_target);

CliShimReport inspect_cli_shims(const std::filesystem::path& app_data_dir,
                                const std::optional<std::filesystem::path>& helper,
                                const InstallRecord& previous);

std::expected<CliShimReport, std::string> install_cli_shims(
    const std::filesystem::path& app_data_dir, const std::filesystem::path& helper);

}  // namespace lirn::bridge::setup
