/*
 * Reports whether the system-wide launch item and service config for the local proxy are installed
 * and still match this build. inspect_local_route_owner supplies the located proxy and the default
 * paths, and inspect_local_route_owner_with runs the checks in order: proxy found, both files
 * present, config equal to the expected one, launch item naming the right things. The first check
 * that fails decides the record, and for repairs its path names the file concerned. Files are only
 * read, so calling it changes nothing on disk.
 */
#include "bridge/setup/local_route_owner.h"

#include <cerrno>
#include <cstring>

#include "bridge/records/owner_record.h"
#include "bridge/setup/local_links.h"
#include "common/json/writer.h"
#include "common/local_link_host.h"
#include "common/markup_escape.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Component-wise, so "a//b" and "a/b/" compare equal.
bool same_path(const std::string& a, const std::string& b) {
  // Works on the text alone: "a/./b" becomes "a/b", but links are not resolved, so two routes to
  // the same file through a link compare as different.
  auto ca = std::filesystem::path(a).lexically_normal();
  auto cb = std::filesystem::path(b).lexically_normal();
  // Normalizing keeps a trailing slash, so "a/b/" has to be trimmed to match "a/b". The size test
  // stops the root "/" from becoming empty.
  auto strip = [](std::filesystem::path p) {
    std::string s = p.string();
    while (s.size() > 1 && s.ends_with('/')) s.pop_back();
    return s;
  };
  return strip(ca) == strip(cb);
}

// Two unset paths are equal, while a set one never equals an unset one; past the first test,
// checking a covers b too.
bool same_optional_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_path(*a, *b);
}

InstallRecord record_of(InstallState state, std::optional<std::string> path, std::string message) {
  InstallRecord record;
  record.state = state;
  record.path = std::move(path);
  record.updatedAt = now_unix_ms();
  record.message = std::move(message);
  return record;
}

}  // namespace

std::filesystem::path managed_proxy_service_config_path() {
  return std::filesystem::path("/Library/Application Support/co.corvath.lirn") /
         "lirn-local-proxy-service.json";
}

std::filesystem::path local_route_owner_launch_item_path() {
  return std::filesystem::path("/Library/LaunchDaemons") /
         (std::string(kRouteOwnerLabel) + ".plist");
}

// This is the yardstick for the installed config. The TLS paths are not filled in, so they keep
// the defaults of the record type.
ManagedProxyServiceConfig expected_managed_proxy_service_config(
    const std::filesystem::path& app_data_dir) {
  ManagedProxyServiceConfig config;
  config.version = 1;
  config.managedBy = "co.corvath.lirn";
  config.label = std::string(kRouteOwnerLabel);
  config.proxyPort = kLocalLinkProxyPort;
  config.runtimeConfigPath = local_proxy_runtime_config_path(app_data_dir).string();
  return config;
}

InstallRecord inspect_local_route_owner_with(
    const std::filesystem::path& app_data_dir,
    const std::expected<std::filesystem::path, std::string>& proxy, const RouteOwnerPaths& paths) {
  // The launch item must name the proxy, so without one there is nothing to compare against; the
  // lookup's own error becomes the message. Later code may dereference proxy because of this
  // return.
  if (!proxy) return record_of(InstallState::notDetected, std::nullopt, proxy.error());
  const auto expected = expected_managed_proxy_service_config(app_data_dir);
  // Having just one of the two files counts as not installed rather than as needing repair.
  if (!is_file(paths.launch_item) || !is_file(paths.service_config)) {
    return record_of(
        InstallState::notInstalled, std::nullopt,
        "Finish one-time approval on this computer to hide the port in Lirn local links.");
  }
  const std::string config_path = paths.service_config.string();
  auto config = read_managed_proxy_service_config(config_path);
  // A config that exists but cannot be read into a record needs repair, and the reader's error is
  // passed on.
  if (!config) return record_of(InstallState::repairRequired, config_path, config.error());
  // Version, port, owner and label must match exactly, while the paths go through same_path, so a
  // doubled or trailing slash does not make a config stale.
  const bool current = config->version == expected.version &&
                       config->proxyPort == expected.proxyPort &&
                       config->managedBy == expected.managedBy && config->label == expected.label &&
                       same_path(config->runtimeConfigPath, expected.runtimeConfigPath) &&
                       same_optional_path(config->tlsCertPath, expected.tlsCertPath) &&
                       same_optional_path(config->tlsKeyPath, expected.tlsKeyPath);
  if (!current)
    return record_of(InstallState::repairRequired, config_path,
                     "Lirn local route owner config is stale.");

  const std::string launch_path = paths.launch_item.string();
  std::string text;
  {
    FILE* file = std::fopen(launch_path.c_str(), "rbe");
    if (!file) {
      return record_of(
          InstallState::repairRequired, launch_path,
          "Could not inspect Lirn local route owner: " + std::string(std::strerror(errno)));
    }
    char buffer[4096];
    // Each pass appends only the bytes read: a 10000-byte file arrives as 4096, 4096 and 1808, and
    // the next read of 0 ends the loop.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  if (!is_valid_utf8(text)) {
    return record_of(
        InstallState::repairRequired, launch_path,
        "Could not inspect Lirn local route owner: stream did not contain valid UTF-8");
  }
  // The launch item is searched as text, not parsed, so each needle may occur anywhere in it. Both
  // paths are escaped first because the file is XML: an ampersand in a path is stored as an
  // entity, and the raw path would not be found.
  for (const std::string& needle :
       {std::string(kRouteOwnerLabel), escape_xml(proxy->string()), escape_xml(config_path)}) {
    if (text.find(needle) == std::string::npos) {
      return record_of(InstallState::repairRequired, launch_path,
                       "Lirn local route owner launch item is stale.");
    }
  }
  InstallRecord record =
      record_of(InstallState::installed, launch_path, "Lirn local route owner is installed.");
  // This is the running build's version, not one read from the installed files.
  record.installedVersion = std::string(kBuildVersion);
  return record;
}

InstallRecord inspect_local_route_owner(const std::filesystem::path& app_data_dir) {
  return inspect_local_route_owner_with(app_data_dir, locate_local_proxy_program(),
                                        RouteOwnerPaths{});
}

}  // namespace lirn::bridge::setup
