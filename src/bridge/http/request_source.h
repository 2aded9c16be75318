#pragma once

// Who may talk to the bridge. A page on a host name that was rebound to the
// loopback address, or any other site the user visits, must not reach the
// notes behind the tokens: the Host must name the bridge itself, and a
// request that carries an Origin must come from one of the bridge's own
// origins. Both checks run on the headers alone, before any body is read.

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/http/message.h"
#include "bridge/http/router.h"
#include "bridge/http/state.h"

namespace lirn::bridge::http {

// A Host (or the authority of an Origin) that names this bridge:
// 127.0.0.1, localhost, [::1] or the local-link host name (ASCII case
// ignored), with no port, the listener's port or the proxy's port.
bool names_bridge_host(std::string_view authority, std::uint16_t port);

// An Origin value ("http" or "https", "://", an authority as above). With
// `via_proxy` (the request carries the proxy secret) the local-link host is
// accepted on any port: the proxy checked the browser's Host against its
// own port, which the bridge does not know.
bool is_bridge_origin(std::string_view origin, std::uint16_t port, bool via_proxy);

// 421 unless the request has exactly one Host and it names this bridge.
std::optional<Response> refuse_foreign_host(const BridgeHttpState& state,
                                            const beast_http::fields& headers);

// 403 for an Origin that is not one of the bridge's own, for more than one
// Origin, and for "Origin: null" on a route that names a document.
std::optional<Response> refuse_foreign_origin(const BridgeHttpState& state, const RouteMatch& route,
                                              const beast_http::fields& headers);

}  // namespace lirn::bridge::http
