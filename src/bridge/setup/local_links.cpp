/*
 * Picks the address handed out for a document link, locates the local proxy program, and clears
 * the proxy's runtime config. build_local_link uses the local-link host name only after the
 * resolver shows that it reaches loopback, and otherwise keeps the bridge address it was given.
 * The program lookup separates reading the environment and executable path from the decision
 * itself, which works on plain arguments. local_links_summary condenses a proxy's install record
 * into the state shown for local links.
 */
#include "bridge/setup/local_links.h"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "bridge/setup/helper_lookup.h"
#include "common/local_link_host.h"
#include "common/percent_encode.h"
#include "common/time.h"

namespace lirn::bridge::setup {
namespace {

std::expected<std::vector<ResolvedAddress>, std::string> resolve_with_getaddrinfo(
    std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // getaddrinfo needs null-terminated text, which a string_view does not promise.
  const std::string name(host);
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return std::unexpected(std::string(::gai_strerror(rc)));
  std::vector<ResolvedAddress> out;
  for (addrinfo* item = list; item; item = item->ai_next) {
    ResolvedAddress address;
    if (item->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
      // IPv4 fills only the first four bytes; the other twelve stay zero from the initializer.
      std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    } else if (item->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(item->ai_addr);
      address.ipv6 = true;
      std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(address);
  }
  ::freeaddrinfo(list);
  return out;
}

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

const HostResolver& system_resolver() {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const HostResolver resolver = resolve_with_getaddrinfo;
  return resolver;
}

bool is_loopback(const ResolvedAddress& address) {
  if (!address.ipv6) return address.bytes[0] == 127;
  for (std::size_t i = 0; i < 15; ++i) {
    if (address.bytes[i] != 0) return false;
  }
  return address.bytes[15] == 1;
}

std::expected<void, std::string> check_local_link_host(std::uint16_t port,
                                                       const HostResolver& resolver) {
  auto addresses = resolver(kLocalLinkHost, port);
  if (!addresses)
    return std::unexpected(
        fmt::format("{} did not resolve: {}", kLocalLinkHost, addresses.error()));
  // One loopback address among several is enough. An empty answer falls through to the error
  // below.
  for (const auto& address : *addresses) {
    if (is_loopback(address)) return {};
  }
  return std::unexpected(fmt::format("{} did not resolve to loopback", kLocalLinkHost));
}

LocalLinkChoice build_local_link(std::string_view no_port_reason, std::uint16_t port,
                                 std::string_view token, std::string_view bridge_url,
                                 const HostResolver& resolver) {
  LocalLinkChoice choice;
  // The caller's reason is kept on both paths. When the host check fails, the check's error is
  // appended after a semicolon, and mode and provider stay at their directLoopback defaults.
  if (auto checked = check_local_link_host(port, resolver)) {
    choice.url =
        fmt::format("http://{}:{}/d/{}", kLocalLinkHost, port, percent_encode_path_segment(token));
    choice.fallbackReason = std::string(no_port_reason);
    choice.selectedMode = LocalLinkMode::hostAlias;
    choice.provider = LinkProvider::lirnManaged;
  } else {
    choice.url = std::string(bridge_url);
    choice.fallbackReason = fmt::format("{}; {}", no_port_reason, checked.error());
  }
  return choice;
}

std::expected<std::filesystem::path, std::string> locate_local_proxy_program_from(
    const std::optional<std::string>& override_path,
    const std::expected<std::filesystem::path, std::string>& executable) {
  // An override that is set decides alone: if it is empty or names no regular file the result is
  // an error, with no search beside the executable.
  if (override_path) {
    if (regular_file_at(*override_path)) return std::filesystem::path(*override_path);
    return std::unexpected(std::string("Lirn local proxy override is unavailable."));
  }
  if (!executable) return std::unexpected(std::string("Could not inspect this Lirn build."));
  std::filesystem::path candidate;
  // stem() drops the last extension, so both lirn-local-proxy and lirn-local-proxy.exe count as
  // the proxy itself.
  if (executable->stem() == kLocalProxyProgramName) {
    candidate = *executable;
  } else {
    std::string name(kLocalProxyProgramName);
    // The sibling takes the running program's suffix: /opt/x/app.exe leads to
    // /opt/x/lirn-local-proxy.exe, and /opt/x/app to /opt/x/lirn-local-proxy.
    if (executable->filename().string().ends_with(".exe")) name += ".exe";
    candidate = executable->parent_path() / name;
  }
  if (!regular_file_at(candidate)) {
    return std::unexpected(
        std::string("Lirn local proxy artifact is missing from this Lirn build."));
  }
  return candidate;
}

std::expected<std::filesystem::path, std::string> locate_local_proxy_program() {
  std::optional<std::string> override_path;
  // data() can be passed as a C string because the constant views a whole string literal. A
  // variable set to empty text still counts as an override.
  if (const char* value = std::getenv(kLocalProxyPathVariable.data())) override_path = value;
  return locate_local_proxy_program_from(override_path, own_executable_path());
}

std::filesystem::path local_proxy_runtime_config_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / kLocalLinksDir / kProxyRuntimeConfigName;
}

std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path) {
  std::error_code ec;
  // remove returns false both for a missing file and for a failure, so the error code has to tell
  // them apart.
  if (!std::filesystem::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(ec);
  }
  return {};
}

// A config that was already gone also ends as disabled; only a real removal error asks for repair.
// The folder is tried only after a file was actually deleted, and its outcome does not affect the
// record.
InstallRecord remove_local_proxy_runtime_config(const std::filesystem::path& app_data_dir) {
  const auto path = local_proxy_runtime_config_path(app_data_dir);
  std::error_code ec;
  const bool removed = std::filesystem::remove(path, ec);
  InstallRecord record;
  if (ec && ec != std::errc::no_such_file_or_directory) {
    record.state = InstallState::repairRequired;
    record.message = "Could not remove Lirn local proxy runtime config: " + ec.message();
    record.updatedAt = now_unix_ms();
    return record;
  }
  if (removed) {
    std::error_code ignored;
    std::filesystem::remove(path.parent_path(), ignored);  // only when empty
  }
  record.state = InstallState::disabled;
  record.message = "Available after Agent Bridge setup.";
  return record;
}

LocalLinksRecord local_links_summary(const InstallRecord& local_proxy) {
  LocalLinksRecord record;
  record.selectedMode = LocalLinkMode::hostAlias;
  record.provider = LinkProvider::lirnManaged;
  // Proxy and trust are fixed values here; neither is inspected.
  record.proxy = LocalProxyState::unavailable;
  record.trust = TrustState::unavailable;
  record.updatedAt = now_unix_ms();
  // Only disabled is singled out. Every other proxy state, repairRequired and installed included,
  // gives fallback.
  if (local_proxy.state == InstallState::disabled) {
    record.state = LocalLinksState::disabled;
    record.message = "Available after Agent Bridge setup.";
  } else {
    record.state = LocalLinksState::fallback;
    record.message = "Lirn local links are ready.";
  }
  return record;
}

}  // namespace lirn::bridge::setup
