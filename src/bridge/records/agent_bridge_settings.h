#pragma once

// agent_bridge.json: all persistent state of the Agent Bridge. Read by the
// desktop program and the bridge helper through the same loader; written
// 0600 through a per-process temporary file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/folder_lock.h"
#include "bridge/records/record_enums.h"
#include "common/json/error.h"
#include "common/json/source.h"
#include "common/json/writer.h"

namespace lirn::bridge {

struct InstallRecord {
  InstallState state = InstallState::notInstalled;
  std::optional<std::string> path;
  std::optional<std::string> installedVersion;
  std::optional<std::uint64_t> updatedAt;
  std::optional<std::string> message;
  bool operator==(const InstallRecord&) const = default;
};

struct ClientInstallRecord {
  AgentClient client = AgentClient::codex;
  InstallState state = InstallState::notInstalled;
  std::optional<std::string> path;
  std::optional<std::string> templateVersion;
  std::optional<std::uint64_t> updatedAt;
  std::optional<std::string> message;
  bool operator==(const ClientInstallRecord&) const = default;
};

struct LocalLinksRecord {
  LocalLinksState state = LocalLinksState::fallback;
  LocalLinkMode selectedMode = LocalLinkMode::directLoopback;
  LinkProvider provider = LinkProvider::directLoopback;
  LocalProxyState proxy = LocalProxyState::unknown;
  TrustState trust = TrustState::unknown;
  std::optional<std::uint64_t> updatedAt;
  std::optional<std::string> fallbackReason;
  std::optional<std::string> message;
  bool operator==(const LocalLinksRecord&) const = default;
};

LocalLinksRecord default_local_links_record();

// The record link creation stores for the link address it handed out.
LocalLinksRecord local_links_record_for_mode(LocalLinkMode mode, LinkProvider provider,
                                             std::optional<std::string> fallback_reason,
                                             std::optional<std::uint64_t> updated_at);

struct AgentBridgeSettings {
  std::uint32_t version = 1;
  bool enabled = false;
  bool startAtLogin = false;
  bool backgroundHelperMigrated = false;
  bool onboardingSeen = false;
  std::optional<std::uint64_t> setupCompletedAt;
  std::optional<std::uint64_t> lastSetupAttemptedAt;
  InstallRecord loginItem;
  InstallRecord cliShim;
  LocalLinksRecord localLinks = default_local_links_record();
  InstallRecord localProxy;
  InstallRecord localTrust;
  InstallRecord prettyUrl;
  std::vector<ClientInstallRecord> clients;
  bool operator==(const AgentBridgeSettings&) const = default;
};

struct SettingsIssue {
  SettingsIssueKind kind = SettingsIssueKind::malformed;
  std::string message;
  bool operator==(const SettingsIssue&) const = default;
};

struct LoadedAgentBridgeSettings {
  AgentBridgeSettings settings;  // the defaults whenever there is an issue
  std::optional<SettingsIssue> issue;
};

inline constexpr std::string_view kAgentBridgeSettingsFileName = "agent_bridge.json";

// Reads the whole settings text (object, or array of 7-14 elements); the error
// is the JSON reader's text with its position. The version is not checked.
std::expected<AgentBridgeSettings, std::string> deserialize_agent_bridge_settings(
    std::string_view text);

// Each record read from either form (object or array) ...
json::Status json_read(json::Source& s, InstallRecord& record);
json::Status json_read(json::Source& s, ClientInstallRecord& record);
json::Status json_read(json::Source& s, LocalLinksRecord& record);
json::Status json_read(json::Source& s, AgentBridgeSettings& settings);

// ... and written as one object in the writer's flavour (compact or pretty).
void json_write(json::Writer& w, const InstallRecord& record);
void json_write(json::Writer& w, const ClientInstallRecord& record);
void json_write(json::Writer& w, const LocalLinksRecord& record);
void json_write(json::Writer& w, const SettingsIssue& issue);
void json_write(json::Writer& w, const AgentBridgeSettings& settings);

// Compact, with the in-memory version (the `settings` member of the status).
std::string serialize_agent_bridge_settings(const AgentBridgeSettings& settings);
// The file form: pretty, version always 1.
std::string serialize_agent_bridge_settings_pretty(const AgentBridgeSettings& settings);

std::string serialize_install_record(const InstallRecord& record);
std::string serialize_client_install_record(const ClientInstallRecord& record);
std::string serialize_local_links_record(const LocalLinksRecord& record);
std::string serialize_settings_issue(const SettingsIssue& issue);

// Never fails: a missing file gives the defaults; anything else unusable
// gives the defaults and an issue (readFailed, malformed, unsupportedVersion).
LoadedAgentBridgeSettings load_agent_bridge_settings(const std::filesystem::path& path);

// Copies the legacy settings in once, then loads agent_bridge.json from
// `app_data_dir`. The error is "Failed to migrate Agent Bridge settings: ...".
// The copy is made under the settings lock, so it can never replace a file
// another program has just saved; a plain load takes no lock.
std::expected<LoadedAgentBridgeSettings, std::string> load_or_migrate_agent_bridge_settings(
    const std::filesystem::path& app_data_dir);

// Writes the pretty file with version 1 (0600, per-process temporary name).
std::expected<void, std::string> save_agent_bridge_settings(const AgentBridgeSettings& settings,
                                                            const std::filesystem::path& path);

// Saves agent_bridge.json in `app_data_dir`; the error is "Failed to save
// Agent Bridge settings: ...".
std::expected<void, std::string> store_agent_bridge_settings(
    const std::filesystem::path& app_data_dir, const AgentBridgeSettings& settings);

inline constexpr std::string_view kAgentBridgeSettingsLockName = "agent_bridge.json.lock";

// The exclusive advisory lock (flock on agent_bridge.json.lock, 0600, in a
// 0700 directory) that the desktop program and the bridge helper hold around
// every load-modify-save of agent_bridge.json, so that neither can save over
// a change the other made after its load. Readers never take it. Not
// re-entrant: a second lock in the same process waits for the first. When
// the lock file cannot be made the lock is not held and the save reports the
// problem.
// A lock of its own, not the folder's: a registry write may run while it is
// held.
class AgentBridgeSettingsLock {
 public:
  explicit AgentBridgeSettingsLock(const std::filesystem::path& app_data_dir)
      : lock_(app_data_dir, kAgentBridgeSettingsLockName) {}

 private:
  FolderLock lock_;
};

// Under the lock: load (with the legacy copy), let `change` edit the loaded
// settings, and store them when it answers true. Gives the settings as they
// now stand on disk (saved or not), or the first error: the load's, the
// change's own or the save's ("Failed to save Agent Bridge settings: ...").
using AgentBridgeSettingsChange =
    std::function<std::expected<bool, std::string>(LoadedAgentBridgeSettings&)>;
std::expected<LoadedAgentBridgeSettings, std::string> update_agent_bridge_settings(
    const std::filesystem::path& app_data_dir, const AgentBridgeSettingsChange& change);

}  // namespace lirn::bridge
