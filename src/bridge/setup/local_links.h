#pragma once

// Local links: the link address handed out for a registered document, where
// the local link proxy program is, and the local links summary record.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kNoPortReason =
    "Lirn no-port local links are not configured yet.";
inline constexpr std::string_view kLocalLinksDir = "local-links";
inline constexpr std::string_view kProxyRuntimeConfigName = "lirn-local-proxy-runtime.json";
inline constexpr std::string_view kLocalProxyProgramName = "lirn-local-proxy";
inline constexpr std::string_view kLocalProxyPathVariable = "LIRN_LOCAL_PROXY_PATH";

struct ResolvedAddress {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first four for IPv4
};

// Resolves (host, port); the error is the resolver's text.
using HostResolver = std::function<std::expected<std::vector<ResolvedAddress>, std::string>(
    std::string_view host, std::uint16_t port)>;

// getaddrinfo.
const HostResolver& system_resolver();

// 127/8, or exactly ::1 (a mapped address does not count).
bool is_loopback(const ResolvedAddress& address);

// The local-link host resolves to loopback; else "<host> did not resolve: <e>"
// or "<host> did not resolve to loopback".
std::expected<void, std::string> check_local_link_host(
    std::uint16_t port, const HostResolver& resolver = system_resolver());

struct LocalLinkChoice {
  std::string url;
  std::string fallbackReason;
  LocalLinkMode selectedMode = LocalLinkMode::directLoopback;
  LinkProvider provider = LinkProvider::directLoopback;
};

LocalLinkChoice build_local_link(std::string_view no_port_reason, std::uint16_t port,
                                 std::string_view token, std::string_view bridge_url,
                                 const HostResolver& resolver = system_resolver());

// $LIRN_LOCAL_PROXY_PATH, else this program when it is the proxy, else the
// proxy beside it.
std::expected<std::filesystem::path, std::string> locate_local_proxy_program();
std::expected<std::filesystem::path, std::string> locate_local_proxy_program_from(
    const std::optional<std::string>& override_path,
    const std::expected<std::filesystem::path, std::string>& executable);

std::filesystem::path local_proxy_runtime_config_path(const std::filesystem::path& app_data_dir);

// Removes the runtime config (and an empty local-links folder).
InstallRecord remove_local_proxy_runtime_config(const std::filesystem::path& app_data_dir);

LocalLinksRecord local_links_summary(const InstallRecord& local_proxy);

// A missing file is success; the error is the system's.
std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path);

}  // namespace lirn::bridge::setup
