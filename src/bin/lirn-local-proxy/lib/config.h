#pragma once

// The proxy's validated configuration and its command line.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/records/proxy_config.h"

namespace lirn::local_proxy {

inline constexpr std::string_view kDefaultOwnerLabel = "Lirn local proxy";

inline constexpr std::string_view kUsageText =
    "Usage: lirn-local-proxy serve --config <path>\n"
    "       lirn-local-proxy serve-managed --config <path>\n"
    "       lirn-local-proxy serve --bridge-port <port> --proxy-port <port> --proxy-secret "
    "<secret> "
    "[--tls-cert-pem <path> --tls-key-pem <path>]";

struct LocalProxyConfig {
  std::string proxy_secret;  // exactly as given, never blank
  bridge::BridgeRuntimeMetadata owner;
  bool loopback_ipv4 = true;
  bool loopback_ipv6 = false;
  std::uint16_t bridge_port = 0;
  std::uint16_t proxy_port = 0;
  // Both present or both absent.
  std::optional<std::string> tls_cert_path;
  std::optional<std::string> tls_key_path;
};

// Parses the arguments after `serve` or `health-json`: "--config <path>" or
// flag pairs. Error: the text to print (the usage text included).
std::expected<LocalProxyConfig, std::string> parse_serve_args(std::span<const std::string> args);

// A non-zero port from a flag's value (none when the flag was last).
std::expected<std::uint16_t, std::string> parse_port_arg(std::string_view flag,
                                                         std::optional<std::string_view> value);

std::expected<LocalProxyConfig, std::string> validate_local_proxy_config(
    std::uint16_t bridge_port, std::uint16_t proxy_port, std::string secret,
    bridge::BridgeRuntimeMetadata owner, bool loopback_ipv4, bool loopback_ipv6);

// Ports, secret and owner of a runtime configuration file, validated. The TLS
// paths are left to the caller.
std::expected<LocalProxyConfig, std::string> local_proxy_config_from_file(
    const bridge::ProxyRuntimeConfigFile& file, bool loopback_ipv4, bool loopback_ipv6);

}  // namespace lirn::local_proxy
