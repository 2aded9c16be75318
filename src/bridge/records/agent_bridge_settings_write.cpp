/*
 * Builds the local-links records and turns the settings and their nested records into JSON text.
 * The compact forms write a record as it stands, while the pretty form is the one saved to disk
 * and fixes the version first.
 */
#include "bridge/records/agent_bridge_settings.h"
#include "common/json/field.h"
#include "common/local_link_host.h"

namespace lirn::bridge {

LocalLinksRecord default_local_links_record() {
  LocalLinksRecord record;
  record.message = "Lirn local links use the best available local URL.";
  return record;
}

LocalLinksRecord local_links_record_for_mode(LocalLinkMode mode, LinkProvider provider,
                                             std::optional<std::string> fallback_reason,
                                             std::optional<std::uint64_t> updated_at) {
  LocalLinksRecord record;
  record.selectedMode = mode;
  record.provider = provider;
  // Trust is unavailable in every mode; only state, proxy and message depend on the mode below.
  record.trust = TrustState::unavailable;
  record.fallbackReason = std::move(fallback_reason);
  record.updatedAt = updated_at;
  // Only noPortHttp counts as ready, with a ready proxy. The other two are fallbacks without a
  // proxy, even when the caller gives no fallback reason.
  switch (mode) {
    case LocalLinkMode::noPortHttp:
      record.state = LocalLinksState::ready;
      record.proxy = LocalProxyState::ready;
      record.message = "Uses Lirn no-port local links.";
      break;
    case LocalLinkMode::hostAlias:
      record.state = LocalLinksState::fallback;
      record.proxy = LocalProxyState::unavailable;
      record.message = "Uses " + std::string(kLocalLinkHost) + " with the active bridge port.";
      break;
    case LocalLinkMode::directLoopback:
      record.state = LocalLinksState::fallback;
      record.proxy = LocalProxyState::unavailable;
      record.message = "Uses direct local loopback links.";
      break;
  }
  return record;
}

std::string serialize_agent_bridge_settings(const AgentBridgeSettings& settings) {
  return *json::to_compact(settings);
}

std::string serialize_agent_bridge_settings_pretty(const AgentBridgeSettings& settings) {
  AgentBridgeSettings copy = settings;
  // The loader rejects every version but 1, so a copy is stamped with it: settings holding version
  // 3 are written as 1, and the caller's object stays unchanged.
  copy.version = 1;
  return *json::to_pretty(copy);
}

std::string serialize_install_record(const InstallRecord& record) {
  return *json::to_compact(record);
}
std::string serialize_client_install_record(const ClientInstallRecord& record) {
  return *json::to_compact(record);
}
std::string serialize_local_links_record(const LocalLinksRecord& record) {
  return *json::to_compact(record);
}
std::string serialize_settings_issue(const SettingsIssue& issue) {
  return *json::to_compact(issue);
}

}  // namespace lirn::bridge
