#pragma once

// The one status the front end shows for the Agent Bridge: the settings, the
// on/off and repair flags, the settings issue and a short list of rows, built
// afresh on every call and never saved.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"
#include "bridge/records/record_enums.h"

namespace lirn::bridge::setup {

// Ids repeat: the settings-issue row and the waiting row carry
// backgroundBridge too.
enum class StatusRowId { backgroundBridge, cli, codexSkill, claudeSkill, cursorIntegration };
enum class StatusRowState {
  disabled,
  ready,
  fallback,
  actionNeeded,
  waiting,
  notInstalled,
  notDetected,
  repairRequired
};

struct AgentBridgeStatusRow {
  StatusRowId id = StatusRowId::backgroundBridge;
  std::string label;
  StatusRowState state = StatusRowState::disabled;
  std::string detail;
  std::optional<StatusRowAction> action;
  bool operator==(const AgentBridgeStatusRow&) const = default;
};

struct AgentBridgeStatus {
  AgentBridgeSettings settings;
  bool enabled = false;
  bool repairRequired = false;
  std::optional<SettingsIssue> issue;
  std::vector<AgentBridgeStatusRow> rows;
};

// The rows from the settings alone; touches nothing.
AgentBridgeStatus status_from_settings(const LoadedAgentBridgeSettings& loaded);

// The name of the program listening on a port, or none.
using PortOwnerLookup = std::function<std::optional<std::string>(std::uint16_t)>;

// While the bridge is on, sound and its helper carries the browser app,
// refreshes the installed pieces' records in memory; then the rows, and the
// "Lirn links" waiting row when the bridge serves off 9898.
AgentBridgeStatus inspect_agent_bridge_status(LoadedAgentBridgeSettings loaded,
                                              const std::filesystem::path& app_data_dir,
                                              const PortOwnerLookup& port_owner = {});

// Loads the settings and inspects; the error is the directory's or the load's.
std::expected<AgentBridgeStatus, std::string> agent_bridge_status(
    const std::expected<std::filesystem::path, std::string>& app_data_dir);

// Compact: settings, enabled, repairRequired, issue, rows.
std::string serialize_agent_bridge_status(const AgentBridgeStatus& status);

}  // namespace lirn::bridge::setup
