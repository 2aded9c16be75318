#pragma once

// The proxy's own health record and its keyed proof.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bin/lirn-local-proxy/lib/config.h"

namespace lirn::local_proxy {

inline constexpr std::string_view kHealthPath = "/__lirn/local-proxy/health";
inline constexpr std::string_view kHealthChallengeHeader = "x-lirn-proxy-health-challenge";

// Separates this proof from every other use of the proxy secret. A verifier
// must use the same 26 bytes.
inline constexpr std::string_view kHealthProofLabel = "lirn-local-proxy-health-v1";
static_assert(kHealthProofLabel.size() == 26);

struct LocalProxyHealth {
  std::uint16_t bridge_port = 0;
  std::uint16_t proxy_port = 0;
  bridge::BridgeRuntimeMetadata owner;
  bool loopback_ipv4 = true;
  bool loopback_ipv6 = false;
  std::optional<std::string> proof;
};

LocalProxyHealth build_local_proxy_health(const LocalProxyConfig& config,
                                          std::optional<std::string_view> challenge);

// hex(HMAC-SHA256(secret, label ‖ 0x00 ‖ challenge)), lower case.
std::string local_proxy_health_proof(std::string_view secret, std::string_view challenge);

// Compact JSON: status, provider, bridgePort, proxyPort, owner, loopback and,
// only with a challenge, proof.
std::expected<std::string, std::string> serialize_local_proxy_health(
    const LocalProxyHealth& health);

}  // namespace lirn::local_proxy
