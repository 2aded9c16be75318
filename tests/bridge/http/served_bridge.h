/*
 * Opens a loopback listener, then starts a bridge server on it as soon as a ServedBridge is
 * constructed, so a test can connect to its port at once.
 */
#pragma once

// A bridge server on an ephemeral loopback port, for tests over real sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "bridge/http/server.h"
#include "bridge/http/shutdown_signal.h"
#include "bridge/http/standalone_runtime.h"
#include "fixture.h"

namespace lirn::bridge::http::test {

// A listening, non-blocking socket on an ephemeral 127.0.0.1 port.
inline int listen_ephemeral(std::uint16_t& port) {
  // Port 0 in the zeroed address lets the system pick a free one, and getsockname then reads back
  // which. On failure the result is -1 and port is left as it was.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0)
    return -1;
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

struct ServedBridge {
  BridgeFixture fixture;
  StandaloneRuntime runtime;
  ShutdownSender sender;
  std::shared_ptr<TaskTracker> tracker = std::make_shared<TaskTracker>();
  std::uint16_t port = 0;

  explicit ServedBridge(ServerLimits limits = {}, unsigned io_threads = 2) : runtime(io_threads) {
    int fd = listen_ephemeral(port);
    // The state is made only after listening, because it needs the port that was chosen.
    bridge_server_task(runtime.executors(), bridge_http_state_for_port(fixture.state, port), fd,
                       sender.subscribe(), tracker, limits);
  }
};

}  // namespace lirn::bridge::http::test
