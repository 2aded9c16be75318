#pragma once

// Blocking TCP sockets on the IPv4 loopback address. Every descriptor is
// close-on-exec; writes never raise SIGPIPE.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The text of an errno value.
std::string system_error_text(int error);

// A listener on 127.0.0.1:port. Error: the system's text.
std::expected<Fd, std::string> bind_loopback_listener(std::uint16_t port);

// The next connection of `listener`; an empty Fd when a non-blocking
// listener has none waiting. Error: the system's text.
std::expected<Fd, std::string> accept_connection(const Fd& listener);

// A connection to 127.0.0.1:port made within `timeout`. Error: the system's
// text.
std::expected<Fd, std::string> connect_loopback(std::uint16_t port,
                                                std::chrono::milliseconds timeout);

// Per-call read (SO_RCVTIMEO) and write (SO_SNDTIMEO) time limits.
std::expected<void, std::string> set_read_timeout(int fd, std::chrono::milliseconds timeout);
std::expected<void, std::string> set_write_timeout(int fd, std::chrono::milliseconds timeout);

// Ends a served connection: sends FIN, then discards what the client still
// sends for a short while, so that an answer written before unread request
// bytes is not destroyed by a reset. Bounded in time and bytes.
void close_after_answer(Fd fd);

// Ends a connection with a reset: the peer sees an error, not an end of
// stream, and nothing queued for it is kept.
void close_with_reset(Fd fd);

// A plain socket as a Stream; does not own the descriptor.
class SocketStream final : public Stream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override;
  std::expected<void, std::string> write_all(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace lirn::local_proxy
