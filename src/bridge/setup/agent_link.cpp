/*
 * Turns a local file path into a browser link by registering it with a running bridge, and starts
 * or adopts one when the first attempt fails. Control in create_agent_link runs from the file type
 * and settings checks to an HTTP registration, then ensure and a second HTTP try, and at last a
 * registration inside this process. Each HTTP attempt rereads the discovery record, so ensure has
 * to sit between the two. Outcomes the user can act on come back as a result state, while a
 * missing settings directory or a failed settings load is an error.
 */
#include "bridge/setup/agent_link.h"

#include <fmt/format.h>

#include "bridge/records/discovery_record.h"
#include "bridge/records/owner_record.h"
#include "bridge/setup/loopback_http.h"
#include "common/file_kinds.h"
#include "common/json/writer.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

AgentBridgeLinkResult result(AgentBridgeLinkResult::State state, std::string text) {
  return AgentBridgeLinkResult{state, std::move(text)};
}

// The text passed in carries no full stop of its own, since the format adds one: "Bridge discovery
// is unavailable" becomes "Agent Bridge could not create a link. Bridge discovery is unavailable.
// Open Agent Bridge Settings to repair setup."
std::string link_failure(std::string_view first_error) {
  return fmt::format(
      "Agent Bridge could not create a link. {}. Open Agent Bridge Settings to repair setup.",
      first_error);
}

// Only the timeout, write and read stages carry the system error text; a failed connect is put
// down to the helper not running, whatever the error code.
std::string failure_text(const LoopbackFailure& failure) {
  switch (failure.stage) {
    case LoopbackStage::connect:
      return "Bridge helper is not running";
    case LoopbackStage::read_timeout:
      return "Could not configure bridge read timeout: " + os_error_text(failure.error);
    case LoopbackStage::write_timeout:
      return "Could not configure bridge write timeout: " + os_error_text(failure.error);
    case LoopbackStage::write:
      return "Could not write bridge request: " + os_error_text(failure.error);
    case LoopbackStage::read:
      return "Could not read bridge response: " + os_error_text(failure.error);
    case LoopbackStage::no_header_end:
      return "Bridge returned an invalid HTTP response";
    case LoopbackStage::bad_status:
      return "Bridge returned an invalid HTTP status";
  }
  return "Bridge returned an invalid HTTP response";
}

}  // namespace

std::string serialize_agent_bridge_link_result(const AgentBridgeLinkResult& r) {
  // Indexed by the enum's numeric value, so the order must match State in the header:
  // repairRequired is 2 and picks the third name.
  static constexpr std::string_view names[] = {"url", "setupRequired", "repairRequired",
                                               "unsupported"};
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("state");
  w.string(names[static_cast<int>(r.state)]);
  w.key(r.state == AgentBridgeLinkResult::State::url ? "url" : "message");
  w.string(r.text);
  w.end_object();
  return std::string(w.bytes());
}

std::string register_request_body(std::string_view path,
                                  const std::optional<std::string>& asset_root,
                                  std::string_view registration_secret) {
  // The sorted key order comes from the order of these calls, so a new key has to be slotted in by
  // name.
  auto w = json::Writer::compact();
  w.begin_object();
  if (asset_root) {
    w.key("assetRoot");
    w.string(utf8_lossy(*asset_root));
  }
  w.key("path");
  w.string(utf8_lossy(path));
  w.key("registrationSecret");
  w.string(utf8_lossy(registration_secret));
  w.end_object();
  return std::string(w.bytes());
}

std::expected<BridgeRegistration, std::string> register_with_bridge(
    const std::filesystem::path& app_data_dir, std::string_view path,
    const std::optional<std::string>& asset_root) {
  // Read afresh on each call: after ensure, the port and secret may differ from those of the first
  // try.
  auto record = read_discovery_record(discovery_record_path(app_data_dir));
  if (!record) return std::unexpected(std::string("Bridge discovery is unavailable"));
  const std::string body = register_request_body(path, asset_root, record->registrationSecret);
  auto reply = loopback_http_request(record->port, "POST", "/api/register", body);
  if (!reply) return std::unexpected(failure_text(reply.error()));
  if (reply->status != 200)
    return std::unexpected(fmt::format("Bridge registration failed with HTTP {}", reply->status));
  auto parsed = deserialize_register_response(reply->body);
  if (!parsed) return std::unexpected(std::string("Bridge registration response was invalid"));
  // The port is the one just contacted, taken from the discovery record and not from the reply.
  return BridgeRegistration{parsed->url, parsed->token, record->port};
}

AgentBridgeLinkResult finish_agent_link(const std::filesystem::path& app_data_dir,
                                        const BridgeRegistration& registration,
                                        const HostResolver& resolver) {
  // The link is chosen before the settings are touched and the update's outcome is dropped, so a
  // failed save doesn't cost the user the link.
  const auto choice = build_local_link(kNoPortReason, registration.port, registration.token,
                                       registration.url, resolver);
  (void)update_agent_bridge_settings(
      app_data_dir, [&](LoadedAgentBridgeSettings& loaded) -> std::expected<bool, std::string> {
        // The settings may have changed since create_agent_link checked them, so both conditions
        // are tested again before the record is replaced.
        if (loaded.issue || !loaded.settings.enabled) return false;
        auto record = local_links_record_for_mode(choice.selectedMode, choice.provider,
                                                  choice.fallbackReason, now_unix_ms());
        if (record == loaded.settings.localLinks) return false;
        loaded.settings.localLinks = record;
        return true;
      });
  return result(AgentBridgeLinkResult::State::url, choice.url);
}

std::expected<AgentBridgeLinkResult, std::string> create_agent_link(
    const std::expected<std::filesystem::path, std::string>& app_data_dir, BridgeOwnership& bridge,
    std::string_view path, const std::optional<std::string>& asset_root) {
  return create_agent_link(
      app_data_dir, [&bridge] { return bridge.ensure(); },
      [&bridge](const std::string& file, const std::optional<std::string>& root) {
        return bridge.register_document(file, root);
      },
      path, asset_root);
}

std::expected<AgentBridgeLinkResult, std::string> create_agent_link(
    const std::expected<std::filesystem::path, std::string>& app_data_dir,
    const EnsureBridge& ensure, const RegisterHere& register_here, std::string_view path,
    const std::optional<std::string>& asset_root) {
  using State = AgentBridgeLinkResult::State;
  // The lookup can give null, so the pointer is tested before its flags. This comes before the
  // settings are loaded: an unsupported file gets the same answer whether the bridge is on, off or
  // in need of repair.
  const FileKind* kind = file_kind_for_path(path);
  if (!is_absolute_path(path) || !kind || !kind->enabled || !kind->bridge) {
    return result(State::unsupported,
                  "Only local notes and data files (Markdown, CSV, JSON, JSONL) can be used in "
                  "agent browsers.");
  }
  // An empty asset root counts as absent, which keeps the assetRoot key out of the request.
  std::optional<std::string> root = asset_root && !asset_root->empty() ? asset_root : std::nullopt;
  if (!app_data_dir) {
    return std::unexpected("Agent Bridge settings directory unavailable: " + app_data_dir.error());
  }
  auto migrated = load_or_migrate_agent_bridge_settings(*app_data_dir);
  if (!migrated) return std::unexpected(migrated.error());
  const auto& loaded = *migrated;
  if (loaded.issue) return result(State::repairRequired, "Agent Bridge settings need repair.");
  if (!loaded.settings.enabled) {
    return result(State::setupRequired, "Enable Agent Bridge to create links for agent browsers.");
  }
  auto first = register_with_bridge(*app_data_dir, path, root);
  if (first) return finish_agent_link(*app_data_dir, *first);
  // Kept because the later failures report this first cause, not that of ensure or the retry.
  const std::string first_error = first.error();
  auto serves_here = ensure();
  if (!serves_here) return result(State::repairRequired, link_failure(first_error));
  auto second = register_with_bridge(*app_data_dir, path, root);
  if (second) return finish_agent_link(*app_data_dir, *second);
  // False means this process doesn't serve the bridge, and register_here works only with one that
  // it does serve, so nothing is left to try.
  if (!*serves_here) return result(State::repairRequired, link_failure(first_error));
  auto direct = register_here(std::string(path), root);
  if (!direct) return result(State::repairRequired, link_failure(first_error));
  // This URL goes out as given, without the local-link form or the settings record that
  // finish_agent_link adds.
  return result(State::url, *direct);
}

}  // namespace lirn::bridge::setup
