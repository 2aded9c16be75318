#pragma once

// Forwarding of the document routes to the bridge: a fresh HTTP/1.1 request
// with the proxy secret, the reply relayed unchanged as it arrives.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bin/lirn-local-proxy/lib/config.h"
#include "bin/lirn-local-proxy/lib/request.h"
#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

inline constexpr std::string_view kProxySecretHeader = "x-lirn-proxy-secret";
inline constexpr auto kBridgeConnectTimeout = std::chrono::seconds(2);
inline constexpr auto kBridgeIoTimeout = std::chrono::seconds(5);

// Whether the path (the target before "?") is a route the proxy forwards.
bool is_forwarded_route(std::string_view target);

// Why a request is not forwarded, and how the proxy answers it instead: 400
// for a version or target form it does not forward, 404 for a route.
struct ForwardRefusal {
  int code;
  std::string_view reason;
  std::string_view text;
};
std::optional<ForwardRefusal> forward_refusal(const ProxyRequest& request);

// The request line and headers of the forwarded request, up to and with the
// blank line; the body follows them unchanged. Error: the refusal's text.
std::expected<std::string, std::string> build_bridge_request_head(const ProxyRequest& request,
                                                                  const LocalProxyConfig& config);
// The head and the body.
std::expected<std::string, std::string> build_bridge_request(const ProxyRequest& request,
                                                             const LocalProxyConfig& config);

// Sends the request to 127.0.0.1:bridgePort and relays the reply to the
// client (relay_bridge_reply). A failure before any of the reply was relayed
// leaves the client without an answer (the caller answers a refusal before
// it gets here); one after it aborts the client's stream.
std::expected<void, std::string> forward_to_bridge(Stream& client, const ProxyRequest& request,
                                                   const LocalProxyConfig& config);

}  // namespace lirn::local_proxy
