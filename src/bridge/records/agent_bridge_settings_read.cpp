/*
 * Loads, migrates, changes and saves the Agent Bridge settings file. Loading always yields usable
 * settings: a file that can't be used gives the defaults together with an issue saying why, while
 * a failed migration or save is returned as an error. Changes run as one sequence under the
 * settings lock: migrate, load, let the caller edit, then store.
 */
#include <fmt/format.h>

#include "bridge/records/agent_bridge_settings.h"
#include "common/atomic_file.h"
#include "common/json/record.h"
#include "common/paths.h"
#include "common/read_file.h"
#include "common/utf8.h"
#include "platform/directories.h"
#include "platform/legacy_settings.h"

namespace lirn::bridge {

std::expected<AgentBridgeSettings, std::string> deserialize_agent_bridge_settings(
    std::string_view text) {
  auto settings = json::read_text<AgentBridgeSettings>(text);
  if (!settings) return std::unexpected(settings.error().text());
  return std::move(*settings);
}

LoadedAgentBridgeSettings load_agent_bridge_settings(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) {
    // A missing file is the normal first run, so it gives defaults and no issue; any other read
    // error is reported.
    if (text.error().code == ENOENT) return {};
    return {AgentBridgeSettings{},
            SettingsIssue{SettingsIssueKind::readFailed, io_error_text(text.error().os_code())}};
  }
  if (!is_valid_utf8(*text)) {
    return {AgentBridgeSettings{},
            SettingsIssue{SettingsIssueKind::readFailed, "stream did not contain valid UTF-8"}};
  }
  auto settings = deserialize_agent_bridge_settings(*text);
  if (!settings) {
    return {AgentBridgeSettings{}, SettingsIssue{SettingsIssueKind::malformed, settings.error()}};
  }
  // Compared only after the whole text has parsed, so a file of another version whose members
  // don't fit is reported as malformed instead.
  if (settings->version != 1) {
    return {AgentBridgeSettings{},
            SettingsIssue{
                SettingsIssueKind::unsupportedVersion,
                fmt::format("Unsupported Agent Bridge settings version {}", settings->version)}};
  }
  return {std::move(*settings), std::nullopt};
}

namespace {

std::expected<LoadedAgentBridgeSettings, std::string> migrate_and_load(
    const std::filesystem::path& app_data_dir) {
  // Both callers hold the settings lock here; the load must come after the copy, or it would miss
  // the migrated file.
  if (auto migrated = platform::migrate_legacy_agent_bridge_settings(app_data_dir); !migrated) {
    return std::unexpected("Failed to migrate Agent Bridge settings: " + migrated.error());
  }
  return load_agent_bridge_settings(app_data_dir / kAgentBridgeSettingsFileName);
}

bool settings_file_present(const std::filesystem::path& app_data_dir) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link counts as present. So does a path that
  // can't be examined, because its type is then `none`, not `not_found`; neither case starts a
  // migration.
  return std::filesystem::symlink_status(app_data_dir / kAgentBridgeSettingsFileName, ec).type() !=
         std::filesystem::file_type::not_found;
}

bool legacy_settings_present() {
  auto legacy = platform::legacy_app_data_dir();
  return legacy && settings_file_present(*legacy);
}

}  // namespace

std::expected<LoadedAgentBridgeSettings, std::string> load_or_migrate_agent_bridge_settings(
    const std::filesystem::path& app_data_dir) {
  // The usual start takes no lock: it is needed only when the new file is absent and a legacy one
  // exists.
  if (settings_file_present(app_data_dir) || !legacy_settings_present()) {
    return load_agent_bridge_settings(app_data_dir / kAgentBridgeSettingsFileName);
  }
  // The copy checks again under the lock: a save that won the race is kept.
  AgentBridgeSettingsLock lock(app_data_dir);
  return migrate_and_load(app_data_dir);
}

std::expected<LoadedAgentBridgeSettings, std::string> update_agent_bridge_settings(
    const std::filesystem::path& app_data_dir, const AgentBridgeSettingsChange& change) {
  // Held until return, so no other holder of the lock can save between this load and the store.
  AgentBridgeSettingsLock lock(app_data_dir);
  auto loaded = migrate_and_load(app_data_dir);
  if (!loaded) return loaded;
  auto save = change(*loaded);
  if (!save) return std::unexpected(std::move(save.error()));
  if (*save) {
    if (auto stored = store_agent_bridge_settings(app_data_dir, loaded->settings); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    // The stored file replaces the one that had the issue, so the issue no longer applies.
    loaded->issue.reset();
  }
  return loaded;
}

std::expected<void, std::string> save_agent_bridge_settings(const AgentBridgeSettings& settings,
                                                            const std::filesystem::path& path) {
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kAppendTmp;  // made unique per process and call
  options.secret = true;
  return error_as_text(
      write_file_atomically(path, serialize_agent_bridge_settings_pretty(settings), options));
}

std::expected<void, std::string> store_agent_bridge_settings(
    const std::filesystem::path& app_data_dir, const AgentBridgeSettings& settings) {
  auto saved = save_agent_bridge_settings(settings, app_data_dir / kAgentBridgeSettingsFileName);
  if (!saved) return std::unexpected("Failed to save Agent Bridge settings: " + saved.error());
  return {};
}

}  // namespace lirn::bridge
