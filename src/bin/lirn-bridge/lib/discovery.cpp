/*
 * Finds a running bridge in two steps: the discovery record is read from disk, then the port it
 * names is probed with a fresh nonce. A record alone proves little, since it can outlive the
 * process that wrote it, so find_healthy_bridge returns it only after the probe passes. Failures
 * come back as BridgeCallError values and nothing here retries; a caller that waits for a helper
 * loops around these functions itself.
 */
#include <fmt/format.h>

#include "bin/lirn-bridge/lib/cli.h"
#include "bridge/setup/health_probe.h"
#include "common/crypto/random.h"
#include "common/json/writer.h"
#include "common/read_file.h"
#include "common/utf8.h"

namespace lirn::bridge::cli {
namespace {

BridgeCallError not_answering() { return message_error(std::string(kNotAnswering)); }

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::expected<DiscoveryRecord, BridgeCallError> read_discovery(const std::filesystem::path& path) {
  auto text = read_whole(path);
  // A file that can't be read and bytes that aren't UTF-8 both count as no bridge answering; text
  // that fails to parse gets its own message.
  if (!text || !is_valid_utf8(*text)) return std::unexpected(not_answering());
  auto record = parse_discovery_record(*text);
  if (!record) return std::unexpected(message_error("Lirn Bridge discovery is invalid"));
  if (record->version != 1)
    return std::unexpected(message_error("Lirn Bridge discovery version is not supported"));
  return std::move(*record);
}

std::expected<HealthResponse, BridgeCallError> probe_health(const DiscoveryRecord& record) {
  // A new nonce for each probe ties the proof checked below to this very request.
  auto nonce = crypto::random_nonce();
  if (!nonce) return std::unexpected(not_answering());
  auto reply = send_bridge_request(record.port, "GET", "/health?nonce=" + *nonce, std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status != 200) return std::unexpected(not_answering());
  auto health = deserialize_health_response(reply->body);
  if (!health) return std::unexpected(message_error("Lirn Bridge health response was invalid"));
  if (health->status != "ok" || health->version != 1 || health->port != record.port) {
    return std::unexpected(not_answering());
  }
  // Only the bridge that wrote the record knows its proxy secret; anything
  // else on the port must not receive the registration secret.
  if (!setup::health_reply_proves(reply->body, *nonce, record.proxySecret))
    return std::unexpected(not_answering());
  // Compared after the proof, so the message speaks of a bridge known to have written the record.
  // A healthy bridge of another build still fails here, which makes url_command replace it.
  if (health->owner.buildVersion != kBuildVersion) {
    std::string kind(enum_name(health->owner.ownerKind));
    kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    return std::unexpected(message_error(
        fmt::format("Lirn Bridge helper is stale: {} {}. Starting the current helper.", kind,
                    health->owner.buildVersion)));
  }
  return std::move(*health);
}

std::expected<DiscoveryRecord, BridgeCallError> find_healthy_bridge(
    const std::filesystem::path& discovery_path) {
  auto record = read_discovery(discovery_path);
  if (!record) return std::unexpected(record.error());
  // The health reply is dropped because callers need the record, which holds the port and the
  // registration secret.
  if (auto health = probe_health(*record); !health) return std::unexpected(health.error());
  return std::move(*record);
}

}  // namespace lirn::bridge::cli
