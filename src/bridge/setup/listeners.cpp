/*
 * Opens the loopback TCP sockets the bridge listens on and reports the port each one really got.
 * Both pair builders refuse a primary address that is not loopback, bind it through bind_listener,
 * and pass the resulting port to bind_companion_listener so that both sockets share one number. A
 * busy port is kept apart from other errors, so a caller can tell when bind_fallback_listeners is
 * worth trying. Listener owns its descriptor and closes it on destruction unless release() was
 * called first.
 */
#include "bridge/setup/listeners.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/bridge_start_error.h"

namespace lirn::bridge::setup {

// Closes the descriptor already held before taking the new one, and leaves the source at -1 so its
// destructor closes nothing. The move constructor goes through here too, starting from the default
// -1.
Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    ipv6_ = other.ipv6_;
    other.fd_ = -1;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Listener::address_text() const {
  return ipv6_ ? fmt::format("[::1]:{}", port_) : fmt::format("127.0.0.1:{}", port_);
}

// From here on the caller must close the descriptor; the destructor sees -1 and does nothing.
int Listener::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool is_loopback_address(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

std::expected<Listener, std::variant<PortBusy, std::string>> bind_listener(
    const std::string& address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool ipv6 = false;
  // Both pointers view the same zeroed storage, which is large enough for either family; length
  // records which one was filled in.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
    ipv6 = true;
  } else {
    return std::unexpected(std::string("invalid bind address ") + address);
  }
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Takes ownership at once, so that each early return below closes the socket. Port 0 is a
  // placeholder until getsockname answers.
  Listener listener(fd, 0, ipv6);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (ipv6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Copied straight away, since later library calls may change errno.
    int error = errno;
    if (error == EADDRINUSE) return std::unexpected(PortBusy{});
    return std::unexpected(std::string(std::strerror(error)));
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // When port 0 was asked for, only the socket knows the number the system picked, so it is read
  // back.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  std::uint16_t actual = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return Listener(listener.release(), actual, ipv6);
}

std::optional<Listener> bind_companion_listener(const BridgeConfig& config, std::uint16_t port) {
  if (!config.secondBindAddress) return std::nullopt;
  auto companion = bind_listener(*config.secondBindAddress, port);
  // A companion that cannot bind is not an error: the pair is still returned with the primary
  // alone.
  if (!companion) return std::nullopt;
  return std::move(*companion);
}

std::expected<ListenerPair, std::variant<PortBusy, std::string>> bind_preferred_listeners(
    const BridgeConfig& config) {
  if (!is_loopback_address(config.bindAddress)) {
    return std::unexpected(std::string(kBindAddressMustBeLoopback));
  }
  auto primary = bind_listener(config.bindAddress, config.preferredPort);
  if (!primary) return std::unexpected(primary.error());
  std::uint16_t port = primary->port();
  return ListenerPair{std::move(*primary), bind_companion_listener(config, port), port};
}

std::expected<ListenerPair, std::string> bind_fallback_listeners(const BridgeConfig& config) {
  if (!is_loopback_address(config.bindAddress)) {
    return std::unexpected(std::string(kBindAddressMustBeLoopback));
  }
  std::string last_error = "no fallback port";
  auto ports = config.fallbackPorts;
  // Added to a copy of the list, as the last resort: fallbacks 9001 and 9002 give the tries 9001,
  // 9002, then a port the system picks. An empty list goes straight to the system's choice.
  ports.push_back(0);
  for (std::uint16_t port : ports) {
    auto primary = bind_listener(config.bindAddress, port);
    if (!primary) {
      // PortBusy carries no text, so the system's wording for EADDRINUSE is put in its place.
      last_error = std::holds_alternative<PortBusy>(primary.error())
                       ? std::string(std::strerror(EADDRINUSE))
                       : std::get<std::string>(primary.error());
      continue;
    }
    // The requested port may be 0, and passing that on would let the system pick a different
    // number for the companion.
    std::uint16_t actual = primary->port();
    return ListenerPair{std::move(*primary), bind_companion_listener(config, actual), actual};
  }
  return std::unexpected(last_error);
}

}  // namespace lirn::bridge::setup
