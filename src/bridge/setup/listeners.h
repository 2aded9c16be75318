#pragma once

// Loopback listeners for the bridge. Every socket is non-blocking and
// close-on-exec, bound with SO_REUSEADDR (never SO_REUSEPORT, so "address in
// use" still means another process holds the port); the ::1 socket is
// IPv6-only so it never shadows 127.0.0.1.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "bridge/setup/bridge_config.h"

namespace lirn::bridge::setup {

class Listener {
 public:
  Listener() = default;
  Listener(int fd, std::uint16_t port, bool ipv6) : fd_(fd), port_(port), ipv6_(ipv6) {}
  Listener(Listener&& other) noexcept { *this = std::move(other); }
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  bool ipv6() const { return ipv6_; }
  // "127.0.0.1:9898" or "[::1]:9898".
  std::string address_text() const;
  // Hands the descriptor over (to a server task).
  int release();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  bool ipv6_ = false;
};

struct ListenerPair {
  Listener primary;
  std::optional<Listener> companion;
  std::uint16_t port = 0;
};

struct PortBusy {};

// Binds and listens on address:port (port 0: the system picks). The error is
// the system's text; EADDRINUSE gives PortBusy.
std::expected<Listener, std::variant<PortBusy, std::string>> bind_listener(
    const std::string& address, std::uint16_t port);

bool is_loopback_address(const std::string& address);

// The preferred port on bindAddress plus its companion on secondBindAddress.
std::expected<ListenerPair, std::variant<PortBusy, std::string>> bind_preferred_listeners(
    const BridgeConfig& config);

// The companion at `port`: none when there is no second address or it does
// not bind.
std::optional<Listener> bind_companion_listener(const BridgeConfig& config, std::uint16_t port);

// The first fallback port that binds, else one the system picks; the error
// is the last bind error.
std::expected<ListenerPair, std::string> bind_fallback_listeners(const BridgeConfig& config);

}  // namespace lirn::bridge::setup
