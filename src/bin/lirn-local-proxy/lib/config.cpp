/*
 * Builds the proxy's configuration from a runtime file or from flag pairs. parse_serve_args picks
 * the source, and both routes go through validate_local_proxy_config for ports and secret. The TLS
 * paths are added afterwards, so each route checks for itself that certificate and key come
 * together. Both turn IPv4 loopback on and IPv6 off; errors are returned as text to print.
 */
#include "bin/lirn-local-proxy/lib/config.h"

#include <map>

#include "bin/lirn-local-proxy/lib/text.h"

namespace lirn::local_proxy {
namespace {

enum class Flag { bridgePort, proxyPort, proxySecret, ownerLabel, tlsCert, tlsKey };

std::optional<Flag> flag_named(std::string_view name) {
  // Built once, on the first call. The keys view string literals, which last as long as the
  // program.
  static const std::map<std::string_view, Flag> kFlags = {
      {"--bridge-port", Flag::bridgePort},   {"--proxy-port", Flag::proxyPort},
      {"--proxy-secret", Flag::proxySecret}, {"--owner-label", Flag::ownerLabel},
      {"--tls-cert-pem", Flag::tlsCert},     {"--tls-key-pem", Flag::tlsKey},
  };
  const auto it = kFlags.find(name);
  if (it == kFlags.end()) return std::nullopt;
  return it->second;
}

std::expected<LocalProxyConfig, std::string> config_from_file_path(const std::string& path) {
  auto file = bridge::read_proxy_runtime_config(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto config = local_proxy_config_from_file(*file, true, false);
  if (!config) return config;
  // The two differ exactly when one path is present and the other isn't. Both absent is valid and
  // leaves TLS unset.
  if (file->tlsCertPath.has_value() != file->tlsKeyPath.has_value()) {
    return std::unexpected("Lirn local proxy config has incomplete TLS material.");
  }
  // Only the paths are copied; the certificate and key files are not opened here.
  config->tls_cert_path = file->tlsCertPath;
  config->tls_key_path = file->tlsKeyPath;
  return config;
}

}  // namespace

std::expected<std::uint16_t, std::string> parse_port_arg(std::string_view flag,
                                                         std::optional<std::string_view> value) {
  // No value means the flag was the last argument, and it gets the same message as a blank one.
  if (!value || is_blank(*value)) return std::unexpected(std::string(flag) + " requires a value.");
  // The limit of 65535 is what lets the cast below keep the whole number: 70000 would not fit in
  // 16 bits. Zero is within the limit and needs its own test.
  const auto port = parse_unsigned(*value, 65535);
  if (!port || *port == 0) return std::unexpected(std::string(flag) + " must be a non-zero port.");
  return static_cast<std::uint16_t>(*port);
}

std::expected<LocalProxyConfig, std::string> validate_local_proxy_config(
    std::uint16_t bridge_port, std::uint16_t proxy_port, std::string secret,
    bridge::BridgeRuntimeMetadata owner, bool loopback_ipv4, bool loopback_ipv6) {
  // Ports from a file never went through parse_port_arg, so zero is refused here as well.
  if (bridge_port == 0) return std::unexpected("Lirn local proxy bridge port must be non-zero.");
  if (proxy_port == 0) return std::unexpected("Lirn local proxy listen port must be non-zero.");
  if (is_blank(secret)) return std::unexpected("Lirn local proxy secret must be present.");
  LocalProxyConfig config;
  config.proxy_secret = std::move(secret);
  config.owner = std::move(owner);
  config.loopback_ipv4 = loopback_ipv4;
  config.loopback_ipv6 = loopback_ipv6;
  config.bridge_port = bridge_port;
  config.proxy_port = proxy_port;
  return config;
}

std::expected<LocalProxyConfig, std::string> local_proxy_config_from_file(
    const bridge::ProxyRuntimeConfigFile& file, bool loopback_ipv4, bool loopback_ipv6) {
  return validate_local_proxy_config(file.bridgePort, file.proxyPort, file.proxySecret, file.owner,
                                     loopback_ipv4, loopback_ipv6);
}

std::expected<LocalProxyConfig, std::string> parse_serve_args(std::span<const std::string> args) {
  // Taken only when these are the sole two arguments. Mixed with other flags, --config reaches the
  // loop below, where it is unknown and yields the usage text.
  if (args.size() == 2 && args[0] == "--config") return config_from_file_path(args[1]);

  std::optional<std::uint16_t> bridge_port;
  std::optional<std::uint16_t> proxy_port;
  std::optional<std::string> secret;
  std::optional<std::string> owner_label;
  std::optional<std::string> cert_path;
  std::optional<std::string> key_path;
  // Arguments are read in pairs, and a value is taken as it stands even if it looks like a flag.
  // With three arguments the second pass starts at index 2 and finds no value, so that flag is
  // reported as lacking one. A repeated flag overwrites the earlier value.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const auto flag = flag_named(args[i]);
    if (!flag) return std::unexpected(std::string(kUsageText));
    std::optional<std::string_view> value;
    if (i + 1 < args.size()) value = args[i + 1];
    // Ports are settled before the switch because they need parsing; its default branch stands for
    // these two flags alone.
    if (*flag == Flag::bridgePort || *flag == Flag::proxyPort) {
      auto port = parse_port_arg(args[i], value);
      if (!port) return std::unexpected(std::move(port.error()));
      (*flag == Flag::bridgePort ? bridge_port : proxy_port) = *port;
      continue;
    }
    if (!value || is_blank(*value)) return std::unexpected(args[i] + " requires a value.");
    switch (*flag) {
      case Flag::proxySecret:
        secret = std::string(*value);
        break;
      case Flag::ownerLabel:
        owner_label = std::string(*value);
        break;
      case Flag::tlsCert:
        cert_path = std::string(*value);
        break;
      case Flag::tlsKey:
        key_path = std::string(*value);
        break;
      default:
        break;
    }
  }
  // Both ports and the secret are required, so an empty argument list also ends here with the
  // usage text. The label and the TLS paths may be missing.
  if (!bridge_port || !proxy_port || !secret) return std::unexpected(std::string(kUsageText));

  bridge::BridgeRuntimeMetadata owner;
  // With flags the owner is made up here from this build's version and the label; with a file it
  // comes from the file.
  owner.ownerKind = bridge::OwnerKind::backgroundHelper;
  owner.ownerLabel = owner_label.value_or(std::string(kDefaultOwnerLabel));
  owner.buildVersion = std::string(bridge::kBuildVersion);
  auto config = validate_local_proxy_config(*bridge_port, *proxy_port, std::move(*secret),
                                            std::move(owner), true, false);
  if (!config) return config;
  // The same pairing rule as for a file, worded with the flag names.
  if (cert_path.has_value() != key_path.has_value()) {
    return std::unexpected("--tls-cert-pem and --tls-key-pem must be provided together.");
  }
  config->tls_cert_path = std::move(cert_path);
  config->tls_key_path = std::move(key_path);
  return config;
}

}  // namespace lirn::local_proxy
