#pragma once

// The local link proxy's configuration records, written outside Lirn and
// only read here: the proxy's runtime configuration, the managed proxy
// service configuration and the local HTTPS trust marker.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/owner_record.h"

namespace lirn::bridge {

// lirn-local-proxy-runtime.json. Keys in this order (also the array form).
struct ProxyRuntimeConfigFile {
  std::uint16_t bridgePort = 0;
  std::uint16_t proxyPort = 0;
  std::string proxySecret;
  BridgeRuntimeMetadata owner;
  std::optional<std::string> tlsCertPath;  // absent or null: absent
  std::optional<std::string> tlsKeyPath;
  bool operator==(const ProxyRuntimeConfigFile&) const = default;
};

// lirn-local-proxy-service.json. Array form: five to seven values in this
// order (the TLS paths may be left off).
struct ManagedProxyServiceConfig {
  std::uint32_t version = 0;
  std::string managedBy;
  std::string label;
  std::uint16_t proxyPort = 0;
  std::string runtimeConfigPath;
  std::optional<std::string> tlsCertPath;
  std::optional<std::string> tlsKeyPath;
  bool operator==(const ManagedProxyServiceConfig&) const = default;
};

// lirn-localhost.json. Array form: the three values in this order.
struct LocalTrustMarker {
  std::uint32_t version = 0;
  std::string managedBy;
  std::string host;
  bool operator==(const LocalTrustMarker&) const = default;
};

// Parses the text of one record (white space around the value allowed,
// nothing else after it). Error: the JSON reader's text with its position.
std::expected<ProxyRuntimeConfigFile, std::string> deserialize_proxy_runtime_config(
    std::string_view text);
std::expected<ManagedProxyServiceConfig, std::string> deserialize_managed_proxy_service_config(
    std::string_view text);
std::expected<LocalTrustMarker, std::string> read_local_trust_marker(std::string_view text);

// Reads the file. Errors: "Could not read Lirn local proxy config: " and the
// system's text, or "Lirn local proxy config is invalid." for any content
// fault.
std::expected<ProxyRuntimeConfigFile, std::string> read_proxy_runtime_config(
    const std::string& path);

// Reads the file as UTF-8. Errors: "Could not read Lirn local proxy service
// config: " and the error text, or "Lirn local proxy service config is
// invalid.".
std::expected<ManagedProxyServiceConfig, std::string> read_managed_proxy_service_config(
    const std::string& path);

}  // namespace lirn::bridge
