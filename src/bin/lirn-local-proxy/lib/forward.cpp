/*
 * Turns a client's request into a new HTTP/1.1 request for the bridge and passes the bridge's
 * reply back. forward_refusal is the gate: version, target form and route must all pass before a
 * head is built. forward_to_bridge then connects, sends head and body over a connection used for
 * this one request, and leaves the reply to relay_bridge_reply. Errors return as text, and nothing
 * is written to the client before the relay starts.
 */
#include "bin/lirn-local-proxy/lib/forward.h"

#include <fmt/format.h>

#include <array>

#include "bin/lirn-local-proxy/lib/relay.h"
#include "bin/lirn-local-proxy/lib/socket.h"
#include "bin/lirn-local-proxy/lib/text.h"
#include "common/template_icon_paths.h"

namespace lirn::local_proxy {
namespace {

// Names are dropped either because they concern only the client's own connection or because
// build_bridge_request_head writes its own value. Host, Content-Length, Connection and the secret
// header would otherwise reach the bridge twice, with the client's value beside the proxy's.
constexpr std::array<std::string_view, 11> kDroppedHeaders = {
    "te",
    "host",
    "trailer",
    "upgrade",
    "connection",
    "keep-alive",
    "content-length",
    "transfer-encoding",
    "proxy-authenticate",
    "proxy-authorization",
    kProxySecretHeader,
};

bool is_dropped(std::string_view name) {
  for (const auto dropped : kDroppedHeaders) {
    if (equals_ignore_ascii_case(name, dropped)) return true;
  }
  return false;
}

}  // namespace

bool is_forwarded_route(std::string_view target) {
  // Without a "?", find returns npos and substr keeps the whole target. "/d/abc?x=1" is judged as
  // "/d/abc"; "/d" lacks the closing slash and does not match.
  const std::string_view path = target.substr(0, target.find('?'));
  for (const std::string_view prefix : {"/d/", "/api/docs/", "/assets/"}) {
    if (path.starts_with(prefix)) return true;
  }
  // Icon paths must match in full, unlike the prefixes above.
  for (const auto icon : kTemplateIconPaths) {
    if (path == icon) return true;
  }
  return false;
}

std::optional<ForwardRefusal> forward_refusal(const ProxyRequest& request) {
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
    return ForwardRefusal{400, "Bad Request", "Lirn local proxy only forwards HTTP/1.x requests."};
  }
  if (!request.target.starts_with('/')) {
    return ForwardRefusal{400, "Bad Request",
                          "Lirn local proxy only forwards origin-form request targets."};
  }
  if (!is_forwarded_route(request.target)) {
    return ForwardRefusal{404, "Not Found",
                          "Lirn local proxy only forwards Lirn document browser routes."};
  }
  return std::nullopt;
}

std::expected<std::string, std::string> build_bridge_request_head(const ProxyRequest& request,
                                                                  const LocalProxyConfig& config) {
  // Checked again here so that no head carrying the secret is built for a refused request, whoever
  // calls.
  if (auto refusal = forward_refusal(request)) return std::unexpected(std::string(refusal->text));
  std::string out = fmt::format(
      "{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}: {}\r\nConnection: close\r\n", request.method,
      request.target, config.bridge_port, kProxySecretHeader, config.proxy_secret);
  for (const auto& [name, value] : request.headers) {
    if (is_dropped(name)) continue;
    out += fmt::format("{}: {}\r\n", name, trim_whitespace(value));
  }
  // Counted from the body in hand, since the client's Content-Length and Transfer-Encoding were
  // dropped; an empty body is declared as 0.
  out += fmt::format("Content-Length: {}\r\n\r\n", request.body.size());
  return out;
}

std::expected<std::string, std::string> build_bridge_request(const ProxyRequest& request,
                                                             const LocalProxyConfig& config) {
  auto head = build_bridge_request_head(request, config);
  if (head) *head += request.body;
  return head;
}

std::expected<void, std::string> forward_to_bridge(Stream& client, const ProxyRequest& request,
                                                   const LocalProxyConfig& config) {
  // Built before connecting, so a refused request opens no connection to the bridge.
  auto head = build_bridge_request_head(request, config);
  if (!head) return std::unexpected(std::move(head.error()));

  auto bridge = connect_loopback(config.bridge_port, kBridgeConnectTimeout);
  if (!bridge) {
    return std::unexpected(fmt::format("Could not connect to Lirn Bridge on 127.0.0.1:{}: {}",
                                       config.bridge_port, bridge.error()));
  }
  if (auto set = set_read_timeout(bridge->get(), kBridgeIoTimeout); !set) {
    return std::unexpected("Could not configure bridge read timeout: " + set.error());
  }
  if (auto set = set_write_timeout(bridge->get(), kBridgeIoTimeout); !set) {
    return std::unexpected("Could not configure bridge write timeout: " + set.error());
  }
  SocketStream bridge_stream(bridge->get());
  auto sent = bridge_stream.write_all(*head);
  // Written separately from the head, which avoids copying the body into a joined string.
  if (sent && !request.body.empty()) sent = bridge_stream.write_all(request.body);
  if (!sent) {
    return std::unexpected("Could not forward Lirn local proxy request: " + sent.error());
  }
  // Closing the bridge connection on the way out also ends the bridge's
  // reply when the client failed to take it.
  return relay_bridge_reply(bridge_stream, client, request.method);
}

}  // namespace lirn::local_proxy
