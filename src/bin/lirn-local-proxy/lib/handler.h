#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "bin/lirn-local-proxy/lib/config.h"
#include "bin/lirn-local-proxy/lib/request.h"
#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

inline constexpr auto kClientTimeout = std::chrono::seconds(5);

// 5-second read and write time limits on an accepted client socket.
std::expected<void, std::string> set_client_timeouts(int fd);

// Serves one request on one client connection: its own answers for bad
// requests, a foreign Host, the health path and what it does not forward;
// everything else goes to the bridge. Error: the text for the "request
// failed" log line. The caller closes the connection. `watch`, when given,
// follows the reading of the request.
std::expected<void, std::string> handle_proxy_connection(Stream& client,
                                                         const LocalProxyConfig& config,
                                                         RequestWatch* watch = nullptr);

}  // namespace lirn::local_proxy
