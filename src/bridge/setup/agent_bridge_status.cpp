/*
 * Builds the status shown for the Agent Bridge and writes it as JSON. The settings are loaded,
 * their install records are replaced in memory by fresh inspections, and the result is turned into
 * rows with a state, a text and an optional action. A last step looks at the discovery record and
 * may put a row about an occupied port in front. The refreshed records live only in the returned
 * status; nothing here saves them.
 */
#include "bridge/setup/agent_bridge_status.h"

#include <array>
#include <string_view>
#include <utility>

#include "bridge/records/discovery_record.h"
#include "bridge/setup/agent_skill.h"
#include "bridge/setup/cli_shim.h"
#include "bridge/setup/helper_lookup.h"
#include "bridge/setup/local_https_material.h"
#include "bridge/setup/local_links.h"
#include "bridge/setup/local_route_owner.h"
#include "bridge/setup/port_owner.h"
#include "common/json/record_write.h"

namespace lirn::bridge::setup {

// The unnamed parameter only selects the overload for this enum. A new id needs its own entry and
// a larger array size, since std::array rejects surplus entries at compile time.
constexpr std::array<json::EnumText<StatusRowId>, 5> json_enum_texts(StatusRowId) {
  return {{
      {"backgroundBridge", StatusRowId::backgroundBridge},
      {"cli", StatusRowId::cli},
      {"codexSkill", StatusRowId::codexSkill},
      {"claudeSkill", StatusRowId::claudeSkill},
      {"cursorIntegration", StatusRowId::cursorIntegration},
  }};
}

constexpr std::array<json::EnumText<StatusRowState>, 8> json_enum_texts(StatusRowState) {
  return {{
      {"disabled", StatusRowState::disabled},
      {"ready", StatusRowState::ready},
      {"fallback", StatusRowState::fallback},
      {"actionNeeded", StatusRowState::actionNeeded},
      {"waiting", StatusRowState::waiting},
      {"notInstalled", StatusRowState::notInstalled},
      {"notDetected", StatusRowState::notDetected},
      {"repairRequired", StatusRowState::repairRequired},
  }};
}

// Declared ahead of the member tables because the status table holds a list of rows and needs a
// writer for them.
void json_write(json::Writer& w, const AgentBridgeStatusRow& row);

namespace {

using Row = AgentBridgeStatusRow;
constexpr json::Member<Row> kRowMembers[] = {
    json::write_member<&Row::id>("id"),         json::write_member<&Row::label>("label"),
    json::write_member<&Row::state>("state"),   json::write_member<&Row::detail>("detail"),
    json::write_member<&Row::action>("action"),
};

using S = AgentBridgeStatus;
constexpr json::Member<S> kStatusMembers[] = {
    json::write_member<&S::settings>("settings"),
    json::write_member<&S::enabled>("enabled"),
    json::write_member<&S::repairRequired>("repairRequired"),
    json::write_member<&S::issue>("issue"),
    json::write_member<&S::rows>("rows"),
};

}  // namespace

void json_write(json::Writer& w, const AgentBridgeStatusRow& row) {
  json::write_record(w, kRowMembers, row);
}

void json_write(json::Writer& w, const AgentBridgeStatus& status) {
  json::write_record(w, kStatusMembers, status);
}

namespace {

// A discovery record with any other port makes inspect_agent_bridge_status add the waiting row.
constexpr std::uint16_t kPreferredPort = 9898;
constexpr std::string_view kAfterSetup = "Available after setup.";
constexpr std::string_view kNotDetected = "Not detected on this computer.";
constexpr std::string_view kCliNeeded = "Needed so agents can work with Lirn through CLI.";
constexpr std::string_view kNeedsRepair = "Needs repair.";

AgentBridgeStatusRow status_row(StatusRowId id, std::string_view label, StatusRowState state,
                                std::string_view detail, std::optional<StatusRowAction> action) {
  return AgentBridgeStatusRow{id, std::string(label), state, std::string(detail), action};
}

// Only an absent message falls back; a stored empty string is shown as it is.
std::string message_or(const std::optional<std::string>& message, std::string_view fallback) {
  return message ? *message : std::string(fallback);
}

// Maps the state of the shim record to a row. An action is offered for notInstalled and
// repairRequired alone, the same two states that later raise the repairRequired flag of the
// status.
AgentBridgeStatusRow cli_row(const InstallRecord& shim) {
  constexpr std::string_view label = "Lirn command";
  switch (shim.state) {
    case InstallState::notInstalled:
      return status_row(StatusRowId::cli, label, StatusRowState::notInstalled,
                        message_or(shim.message, kCliNeeded), StatusRowAction::install);
    case InstallState::installed:
      return status_row(StatusRowId::cli, label, StatusRowState::ready,
                        message_or(shim.message, "Installed. Agents run it for you."),
                        std::nullopt);
    case InstallState::notDetected:
      return status_row(StatusRowId::cli, label, StatusRowState::notDetected,
                        message_or(shim.message, kCliNeeded), std::nullopt);
    case InstallState::repairRequired:
      return status_row(StatusRowId::cli, label, StatusRowState::repairRequired,
                        message_or(shim.message, kNeedsRepair), StatusRowAction::repair);
    // Leaves the switch for the shared return below, which ignores any stored message. With no
    // default label, compilers can warn when a new InstallState is not handled.
    case InstallState::disabled:
      break;
  }
  return status_row(StatusRowId::cli, label, StatusRowState::disabled, kAfterSetup, std::nullopt);
}

// The first record for the client wins and later duplicates are ignored. A client without a record
// is reported as not detected, with no action, just like a recorded notDetected without a message.
AgentBridgeStatusRow client_status_row(const std::vector<ClientInstallRecord>& clients,
                                       AgentClient client, StatusRowId id, std::string_view label) {
  const ClientInstallRecord* entry = nullptr;
  for (const auto& record : clients) {
    if (record.client == client) {
      entry = &record;
      break;
    }
  }
  if (entry == nullptr)
    return status_row(id, label, StatusRowState::notDetected, kNotDetected, std::nullopt);
  switch (entry->state) {
    case InstallState::notInstalled:
      return status_row(id, label, StatusRowState::notInstalled,
                        message_or(entry->message, kNotDetected), StatusRowAction::install);
    case InstallState::installed:
      return status_row(id, label, StatusRowState::ready, message_or(entry->message, "Installed."),
                        std::nullopt);
    case InstallState::notDetected:
      return status_row(id, label, StatusRowState::notDetected,
                        message_or(entry->message, kNotDetected), std::nullopt);
    case InstallState::repairRequired:
      return status_row(id, label, StatusRowState::repairRequired,
                        message_or(entry->message, kNeedsRepair), StatusRowAction::repair);
    case InstallState::disabled:
      break;
  }
  return status_row(id, label, StatusRowState::disabled, kAfterSetup, std::nullopt);
}

}  // namespace

// Works from the given settings alone and inspects nothing. Enabled settings give five rows and so
// do disabled ones. An issue puts a repair row in front of the five disabled rows, which makes
// six, two of them with the id backgroundBridge, so row ids are not unique.
AgentBridgeStatus status_from_settings(const LoadedAgentBridgeSettings& loaded) {
  AgentBridgeStatus status;
  status.settings = loaded.settings;
  status.issue = loaded.issue;
  // An issue overrides the stored switch: settings with enabled true and an issue are reported as
  // off.
  status.enabled = !loaded.issue && loaded.settings.enabled;
  const auto& s = loaded.settings;
  if (loaded.issue) {
    status.rows.push_back(status_row(
        StatusRowId::backgroundBridge, "Agent Bridge settings", StatusRowState::repairRequired,
        "Settings need repair before Agent Bridge can run.", StatusRowAction::repair));
  }
  if (status.enabled) {
    // The row rests on the stored completion time, not on a running helper, since the bridge
    // starts on demand.
    if (s.setupCompletedAt) {
      status.rows.push_back(
          status_row(StatusRowId::backgroundBridge, "Background bridge", StatusRowState::ready,
                     "Starts on demand when an agent asks for a link.", std::nullopt));
    } else {
      status.rows.push_back(status_row(StatusRowId::backgroundBridge, "Background bridge",
                                       StatusRowState::repairRequired,
                                       "Setup has not completed yet.", StatusRowAction::repair));
    }
    status.rows.push_back(cli_row(s.cliShim));
    status.rows.push_back(
        client_status_row(s.clients, AgentClient::codex, StatusRowId::codexSkill, "Codex skill"));
    status.rows.push_back(client_status_row(s.clients, AgentClient::claude,
                                            StatusRowId::claudeSkill, "Claude skill"));
    status.rows.push_back(client_status_row(s.clients, AgentClient::cursor,
                                            StatusRowId::cursorIntegration, "Cursor integration"));
  } else {
    const auto off = StatusRowState::disabled;
    status.rows.push_back(status_row(StatusRowId::backgroundBridge, "Background bridge", off,
                                     "Set up Agent Bridge to start it on demand.", std::nullopt));
    status.rows.push_back(status_row(StatusRowId::cli, "Lirn command", off,
                                     "Installed when you turn this on.", std::nullopt));
    status.rows.push_back(
        status_row(StatusRowId::codexSkill, "Codex skill", off, kAfterSetup, std::nullopt));
    status.rows.push_back(
        status_row(StatusRowId::claudeSkill, "Claude skill", off, kAfterSetup, std::nullopt));
    status.rows.push_back(status_row(StatusRowId::cursorIntegration, "Cursor integration", off,
                                     kAfterSetup, std::nullopt));
  }
  // The flag is derived from the finished rows, so it has to come last. A shim that is not
  // installed raises it, while a client that is not detected does not. With the bridge off, only
  // the issue row can raise it.
  for (const auto& row : status.rows) {
    if (row.state == StatusRowState::notInstalled || row.state == StatusRowState::repairRequired) {
      status.repairRequired = true;
    }
  }
  return status;
}

// Takes the settings by value, so the fresh records replace the stored ones in this copy only.
AgentBridgeStatus inspect_agent_bridge_status(LoadedAgentBridgeSettings loaded,
                                              const std::filesystem::path& app_data_dir,
                                              const PortOwnerLookup& port_owner) {
  // If the helper lacks the browser app, the inspections are skipped and the rows show the records
  // as stored.
  if (!loaded.issue && loaded.settings.enabled && !helper_lacks_browser_app()) {
    auto& s = loaded.settings;
    auto helper = resolve_bridge_helper_path();
    // A failed helper lookup does not end the inspection; it goes on with no helper path.
    const auto report =
        inspect_cli_shims(app_data_dir, helper ? std::optional(*helper) : std::nullopt, s.cliShim);
    s.cliShim = report.record;
    s.localProxy = inspect_local_route_owner(app_data_dir);
    s.localTrust = inspect_local_https_material(app_data_dir);
    s.localLinks = local_links_summary(s.localProxy);
    // The list is rebuilt from the known skill directories, so stored records are not merged in.
    // It needs the fallback path from the shim report above.
    s.clients.clear();
    for (const auto& entry : agent_skill_directories()) {
      s.clients.push_back(inspect_agent_skill(entry.client, entry.directory, report.fallbackPath,
                                              entry.missing_message));
    }
  }
  auto status = status_from_settings(loaded);
  // A bridge that is off, or whose settings have an issue, needs no look at the port.
  if (!status.enabled) return status;
  auto record = read_discovery_record(discovery_record_path(app_data_dir));
  // No discovery record, or one on the preferred port, means there is nothing to report. A record
  // with port 9899, for example, goes on to the owner lookup.
  if (!record || record->port == kPreferredPort) return status;
  // An empty lookup function falls back to the real one. The result may still be empty, and the
  // text then says "Another app is".
  std::optional<std::string> owner =
      port_owner ? port_owner(kPreferredPort) : port_owner_name(kPreferredPort);
  const std::string subject = owner ? *owner + " is" : std::string("Another app is");
  // Added after repairRequired was worked out, which is fine because waiting does not count
  // towards it. An enabled bridge then has six rows, this one first.
  status.rows.insert(
      status.rows.begin(),
      status_row(StatusRowId::backgroundBridge, "Lirn links", StatusRowState::waiting,
                 subject +
                     " in the way of Lirn links. Links you made before will open again once it "
                     "quits; new links work now.",
                 std::nullopt));
  return status;
}

// Fails only when the directory is unavailable or the load itself returns an error. An issue found
// in the settings is not a failure here; it comes back as a status with a repair row.
std::expected<AgentBridgeStatus, std::string> agent_bridge_status(
    const std::expected<std::filesystem::path, std::string>& app_data_dir) {
  if (!app_data_dir)
    return std::unexpected("Agent Bridge settings directory unavailable: " + app_data_dir.error());
  auto loaded = load_or_migrate_agent_bridge_settings(*app_data_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return inspect_agent_bridge_status(std::move(*loaded), *app_data_dir);
}

std::string serialize_agent_bridge_status(const AgentBridgeStatus& status) {
  return *json::to_compact(status);
}

}  // namespace lirn::bridge::setup
