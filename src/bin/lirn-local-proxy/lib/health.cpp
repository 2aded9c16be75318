/*
 * Builds the proxy's health record from its configuration and writes it as JSON. A caller that
 * supplies a challenge also gets a proof keyed with the proxy secret, which shows knowledge of the
 * secret without sending it. Building and serializing are separate steps, joined only by the
 * LocalProxyHealth value.
 */
#include "bin/lirn-local-proxy/lib/health.h"

#include "bridge/records/record_enums.h"
#include "common/crypto/hmac.h"
#include "common/json/writer.h"

namespace lirn::local_proxy {

LocalProxyHealth build_local_proxy_health(const LocalProxyConfig& config,
                                          std::optional<std::string_view> challenge) {
  LocalProxyHealth health;
  health.bridge_port = config.bridge_port;
  health.proxy_port = config.proxy_port;
  health.owner = config.owner;
  health.loopback_ipv4 = config.loopback_ipv4;
  health.loopback_ipv6 = config.loopback_ipv6;
  // Presence decides, not content: an empty challenge still yields a proof, over the label and the
  // zero byte alone.
  if (challenge) health.proof = local_proxy_health_proof(config.proxy_secret, *challenge);
  return health;
}

std::string local_proxy_health_proof(std::string_view secret, std::string_view challenge) {
  std::string message(kHealthProofLabel);
  // The zero byte marks where the label ends; push_back is needed because appending "\0" as a C
  // string would add nothing. The challenge "abc" gives a message of 26 + 1 + 3 = 30 bytes.
  message.push_back('\0');
  message.append(challenge);
  return crypto::hmac_sha256_hex(secret, message);
}

std::expected<std::string, std::string> serialize_local_proxy_health(
    const LocalProxyHealth& health) {
  json::Writer w = json::Writer::response_body();
  w.begin_object();
  w.key("status");
  w.string("ready");
  w.key("provider");
  w.string(bridge::enum_name(bridge::LinkProvider::lirnManaged));
  w.key("bridgePort");
  w.u64(health.bridge_port);
  w.key("proxyPort");
  w.u64(health.proxy_port);
  w.key("owner");
  w.begin_object();
  w.key("ownerKind");
  w.string(bridge::enum_name(health.owner.ownerKind));
  w.key("ownerLabel");
  w.string(health.owner.ownerLabel);
  w.key("buildVersion");
  w.string(health.owner.buildVersion);
  w.end_object();
  w.key("loopback");
  w.begin_object();
  w.key("ipv4");
  w.boolean(health.loopback_ipv4);
  w.key("ipv6");
  w.boolean(health.loopback_ipv6);
  w.end_object();
  if (health.proof) {
    w.key("proof");
    w.string(*health.proof);
  }
  w.end_object();
  // Finishing uses up the writer, and it is here that a writing error comes out; only its message
  // is passed on.
  auto out = std::move(w).finish();
  if (!out) return std::unexpected(out.error().message);
  return std::move(*out);
}

}  // namespace lirn::local_proxy
