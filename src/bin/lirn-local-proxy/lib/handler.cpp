/*
 * Takes one client request from reading to answer. The request passes a fixed series of checks:
 * readable, Host present, Host accepted, health path, forwardable. The first one that settles it
 * writes the answer, and what is left goes to the bridge. A refusal that was written successfully
 * counts as success for the caller.
 */
#include "bin/lirn-local-proxy/lib/handler.h"

#include "bin/lirn-local-proxy/lib/forward.h"
#include "bin/lirn-local-proxy/lib/health.h"
#include "bin/lirn-local-proxy/lib/request.h"
#include "bin/lirn-local-proxy/lib/socket.h"
#include "common/local_link_host.h"

namespace lirn::local_proxy {

std::expected<void, std::string> set_client_timeouts(int fd) {
  if (auto set = set_read_timeout(fd, kClientTimeout); !set) {
    return std::unexpected("Could not configure proxy read timeout: " + set.error());
  }
  if (auto set = set_write_timeout(fd, kClientTimeout); !set) {
    return std::unexpected("Could not configure proxy write timeout: " + set.error());
  }
  return {};
}

std::expected<void, std::string> handle_proxy_connection(Stream& client,
                                                         const LocalProxyConfig& config,
                                                         RequestWatch* watch) {
  // A request that cannot be read is still answered, with the reader's error text as the body of
  // the 400.
  auto request = read_proxy_request(client, watch);
  if (!request)
    return write_http_response(client, 400, "Bad Request", "text/plain", request.error());

  const auto host = request->last_header("host");
  if (!host)
    return write_http_response(client, 400, "Bad Request", "text/plain", "Missing Host header");
  // Checked ahead of the health path and the forwarding, so a request under a foreign Host gets
  // neither the health record nor a bridge reply.
  if (!host_is_local_proxy(*host, config.proxy_port)) {
    return write_http_response(client, 421, "Misdirected Request", "text/plain",
                               "Lirn local proxy only serves " + std::string(kLocalLinkHost));
  }

  // The whole target is compared, query included: the health path followed by "?x=1" goes on to
  // the forwarding check instead.
  if (request->target == kHealthPath) {
    const auto health =
        build_local_proxy_health(config, request->last_header(kHealthChallengeHeader));
    auto body = serialize_local_proxy_health(health);
    if (!body) return std::unexpected("Could not serialize proxy health: " + body.error());
    return write_http_response(client, 200, "OK", "application/json", *body);
  }
  // forward_to_bridge would refuse too, but only by returning an error and leaving the client
  // without an answer.
  if (auto refusal = forward_refusal(*request)) {
    return write_http_response(client, refusal->code, refusal->reason, "text/plain", refusal->text);
  }
  return forward_to_bridge(client, *request, config);
}

}  // namespace lirn::local_proxy
