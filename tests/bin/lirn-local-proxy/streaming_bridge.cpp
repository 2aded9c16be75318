/*
 * Serves a generated reply on loopback, with one thread accepting and one more for each
 * connection. The body is computed piece by piece from its offset, so no whole copy is held and a
 * test can rebuild the expected bytes with the same function. How each reply ended is kept in
 * atomic counters that the test reads while the threads run.
 */
#include "streaming_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "harness.h"

namespace lirn::local_proxy::test {
namespace {

// A 16 KiB piece does not end on a period: 16384 % 997 = 432, so the second piece starts with 'q',
// not 'a'.
constexpr std::size_t kPeriod = 997;
constexpr std::size_t kPiece = 16 * 1024;

}  // namespace

std::string streamed_body(std::size_t from, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = (from + i) % kPeriod;
    out[i] = at == kPeriod - 1 ? '\n' : static_cast<char>('a' + at % 26);
  }
  return out;
}

StreamingBridge::StreamingBridge(std::uint16_t port, StreamedReply reply) : reply_(reply) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    ADD_FAILURE() << "streaming bridge could not listen on " << port << ": "
                  << std::strerror(errno);
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

StreamingBridge::~StreamingBridge() {
  // The acceptor is joined first, so that no connection is added while the others are joined. The
  // serving threads never take the mutex, so holding it here cannot block them.
  stop_ = true;
  acceptor_.join();
  std::lock_guard lock(mutex_);
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
}

std::string StreamingBridge::head() const {
  return "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n" +
         (reply_.chunked ? std::string("transfer-encoding: chunked")
                         : "content-length: " + std::to_string(reply_.body_size)) +
         "\r\n\r\n";
}

void StreamingBridge::accept_loop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit is how soon a stop is noticed when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// False once the proxy has closed the connection (or the test ends).
bool StreamingBridge::send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // The one-second send time-out set in serve() shows up here as EAGAIN, which lets a blocked
    // send notice `stop_`.
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && !stop_) continue;  // a slow proxy
    return false;
  }
  return true;
}

void StreamingBridge::serve(int fd) {
  read_request(fd);
  ++requests_;
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool whole = send_all(fd, head());
  // With 1 MiB and a cut after 300 KiB this is 307200: 18 full pieces and one of 12288 bytes.
  const std::size_t end = std::min(reply_.body_size, reply_.die_after.value_or(SIZE_MAX));
  for (std::size_t at = 0; whole && at < end;) {
    const std::size_t n = std::min(kPiece, end - at);
    std::string piece = streamed_body(at, n);
    if (reply_.chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      piece = size + piece + "\r\n";
    }
    whole = send_all(fd, piece);
    at += n;
  }
  // A reply cut on purpose gets no last chunk, and below it counts as neither completed nor broken
  // off.
  if (whole && !reply_.die_after && reply_.chunked) whole = send_all(fd, "0\r\n\r\n");
  if (!whole)
    ++broken_off_;
  else if (!reply_.die_after)
    ++completed_;
  ::close(fd);
}

}  // namespace lirn::local_proxy::test
