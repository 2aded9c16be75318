#pragma once

// Relays the bridge's reply to the client as it arrives, a bounded piece at
// a time, so that a connection holds at most about two pieces of a reply
// however large it is and however slowly the client reads.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

inline constexpr std::size_t kRelayPiece = 64 * 1024;

// Copies the reply to a request with this method from `bridge` to `client`
// unchanged, interim answers included, and stops where the reply ends. A
// failure before the client got any of it leaves the client without an
// answer; a failure after that aborts the client's stream, so that a reply
// cut short never reaches the client as a complete one. Errors: "Could not
// read Lirn Bridge response: " or "Could not write Lirn local proxy
// response: " and why.
std::expected<void, std::string> relay_bridge_reply(Stream& bridge, Stream& client,
                                                    std::string_view request_method);

}  // namespace lirn::local_proxy
