/*
 * Wraps the system's socket calls so that failures come back as text and descriptors are owned by
 * Fd. A connection comes from accept_connection or connect_loopback, is read and written through
 * SocketStream, and ends with close_after_answer or close_with_reset. The two closing functions
 * take the Fd by value, so its destructor closes the descriptor on each way out. Calls cut short
 * by a signal are repeated where waiting is expected, within the original deadline if there is
 * one.
 */
#include "bin/lirn-local-proxy/lib/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lirn::local_proxy {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::expected<void, std::string> set_timeout(int fd, int option,
                                             std::chrono::milliseconds timeout) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 µs, since tv_usec must stay below a million. A zero timeout
  // means no time limit to the kernel.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return {};
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// The caller becomes the owner and must close the descriptor; the -1 keeps the destructor from
// closing it as well.
int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string system_error_text(int error) {
  // strerrordesc_np gives null for a number it does not know, which must not reach std::string. On
  // Linux, ECONNREFUSED reads "Connection refused (os error 111)".
  return std::string(::strerrordesc_np(error) ? ::strerrordesc_np(error) : "Unknown error") +
         " (os error " + std::to_string(error) + ")";
}

std::expected<Fd, std::string> bind_loopback_listener(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(system_error_text(errno));
  // Lets a restarted proxy bind while old connections sit in TIME_WAIT; a
  // port another process listens on still fails.
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  const sockaddr_in address = loopback_address(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return fd;
}

std::expected<Fd, std::string> accept_connection(const Fd& listener) {
  for (;;) {
    const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    // Having nothing to accept is not an error, so callers must test the returned Fd as well as
    // the expected.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Fd();
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
}

std::expected<Fd, std::string> connect_loopback(std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  // Non-blocking while connecting, so that connect returns at once and the wait happens in poll,
  // where `timeout` can bound it.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(system_error_text(errno));
  const sockaddr_in address = loopback_address(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(system_error_text(errno));
    pollfd p{fd.get(), POLLOUT, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Worked out anew on each pass, so signals cannot stretch the wait. It is held at 0 or above
      // because a negative timeout makes poll wait without end.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (n > 0) break;
      if (n == 0) return std::unexpected(system_error_text(ETIMEDOUT));
      if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
    // poll also wakes when the attempt has failed; SO_ERROR tells the two outcomes apart.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
      return std::unexpected(system_error_text(errno));
    }
    if (error != 0) return std::unexpected(system_error_text(error));
  }
  // Back to blocking mode, which SocketStream relies on: it would report EAGAIN as a failure.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return fd;
}

std::expected<void, std::string> set_read_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_RCVTIMEO, timeout);
}

std::expected<void, std::string> set_write_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_SNDTIMEO, timeout);
}

void close_after_answer(Fd fd) {
  if (!fd) return;
  // Sends FIN but keeps the reading side open. If this fails, there is no point in draining and
  // the descriptor is simply closed.
  if (::shutdown(fd.get(), SHUT_WR) != 0) return;
  constexpr auto kLinger = std::chrono::milliseconds(500);
  constexpr std::size_t kMaxDrained = 4 * 1024 * 1024;
  const auto deadline = std::chrono::steady_clock::now() + kLinger;
  std::size_t drained = 0;
  char sink[16384];
  // Stops at the first of 500 ms, 4 MiB, the client's own close or an error. The byte count is
  // tested before each read, so the last one may pass the bound by less than one buffer.
  while (drained < kMaxDrained) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // MSG_DONTWAIT keeps recv from blocking past the deadline if the data poll announced is gone;
    // EAGAIN then leads back to the timed poll.
    const ssize_t got = ::recv(fd.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
}

void close_with_reset(Fd fd) {
  if (!fd) return;
  // Lingering switched on with zero seconds makes close send a reset and drop unsent data. It must
  // be set before the close, which happens when `fd` is destroyed on return.
  const linger reset{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// Returns 0 when the peer has ended its side. A read timeout set on the descriptor shows up as an
// error, not as 0.
std::expected<std::size_t, std::string> SocketStream::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
}

std::expected<void, std::string> SocketStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. After an error some
    // of them may already have been sent.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace lirn::local_proxy
