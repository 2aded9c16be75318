#pragma once

// The local route owner (the service that lets links do without a port):
// two files at fixed absolute paths, installed outside Lirn, inspected here.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/records/agent_bridge_settings.h"
#include "bridge/records/proxy_config.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kRouteOwnerLabel = "co.corvath.lirn.local-proxy";

std::filesystem::path managed_proxy_service_config_path();
std::filesystem::path local_route_owner_launch_item_path();

ManagedProxyServiceConfig expected_managed_proxy_service_config(
    const std::filesystem::path& app_data_dir);

struct RouteOwnerPaths {
  std::filesystem::path service_config = managed_proxy_service_config_path();
  std::filesystem::path launch_item = local_route_owner_launch_item_path();
};

InstallRecord inspect_local_route_owner(const std::filesystem::path& app_data_dir);
// The same with the proxy lookup's answer and the two paths given (tests).
InstallRecord inspect_local_route_owner_with(
    const std::filesystem::path& app_data_dir,
    const std::expected<std::filesystem::path, std::string>& proxy, const RouteOwnerPaths& paths);

}  // namespace lirn::bridge::setup
