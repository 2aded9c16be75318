/*
 * Carries one request and its reply over a new TCP connection to 127.0.0.1. loopback_http_request
 * connects with a bounded wait, puts timeouts on the socket, writes the whole request, reads until
 * the peer closes and passes the bytes to split_http_reply. A failing step returns its own stage,
 * with errno where a system call gave one. The close is the sole mark of the reply's end, which is
 * why the request asks for Connection: close; the reply's own length headers are not looked at.
 */
#include "bridge/setup/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json/writer.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

// Closes its descriptor on every return path. Copying is off because two owners would close the
// same number twice. When socket() fails, fd_ is -1 and errno is left for connect_with_timeout.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// 0 or errno.
int connect_with_timeout(int fd, std::uint16_t port, std::chrono::milliseconds timeout) {
  // errno is still that of socket(), so no other call may come between creating the Socket and
  // this test.
  if (fd < 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      // A wait cut short by a signal starts again with the full timeout.
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    // POLLOUT tells that the attempt has ended, not how; SO_ERROR holds the outcome, such as
    // ECONNREFUSED for a port without a listener.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The socket is blocking again from here on. Left non-blocking, recv would fail with EAGAIN at
  // once instead of waiting for the time set by set_timeout.
  return 0;
}

// The kernel takes a zero timeval as no time limit at all.
bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  // tv_usec must stay below one million, hence the split: 2500 ms becomes 2 s and 500000 us.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

std::optional<std::uint16_t> parse_code(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value is at most 65535 before the next multiplication and cannot
    // overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool is_permission_denied(int error) { return error == EACCES || error == EPERM; }

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::string loopback_request_text(std::uint16_t port, std::string_view method,
                                  std::string_view target, std::optional<std::string_view> body) {
  // No body and an empty body give the same request, with Content-Length: 0.
  const std::string_view content = body.value_or(std::string_view{});
  return fmt::format(
      "{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\nAccept: application/json\r\n"
      "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      method, target, port, content.size(), content);
}

std::expected<LoopbackReply, LoopbackStage> split_http_reply(std::string_view reply) {
  const std::size_t split = reply.find("\r\n\r\n");
  if (split == std::string_view::npos) return std::unexpected(LoopbackStage::no_header_end);
  std::string_view head = reply.substr(0, split);
  // A head with no header fields has no line break left, and the whole head is then the status
  // line.
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Second white-space separated token.
  std::size_t i = 0;
  auto next_token = [&]() -> std::optional<std::string_view> {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) return std::nullopt;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    return line.substr(start, i - start);
  };
  // The first token has to exist but is not compared with anything: in HTTP/1.1 200 OK it is
  // skipped and 200 is parsed.
  if (!next_token()) return std::unexpected(LoopbackStage::bad_status);
  auto token = next_token();
  if (!token) return std::unexpected(LoopbackStage::bad_status);
  auto code = parse_code(*token);
  if (!code) return std::unexpected(LoopbackStage::bad_status);
  return LoopbackReply{*code, std::string(reply.substr(split + 4))};
}

std::expected<LoopbackReply, LoopbackFailure> loopback_http_request(
    std::uint16_t port, std::string_view method, std::string_view target,
    std::optional<std::string_view> body, LoopbackTimeouts timeouts) {
  Socket socket;
  if (int error = connect_with_timeout(socket.get(), port, timeouts.connect); error != 0) {
    return std::unexpected(LoopbackFailure{LoopbackStage::connect, error});
  }
  // Both limits hold for a single recv or send, not for the exchange, so a peer that keeps sending
  // slowly can take longer in total.
  if (!set_timeout(socket.get(), SO_RCVTIMEO, timeouts.io)) {
    return std::unexpected(LoopbackFailure{LoopbackStage::read_timeout, errno});
  }
  if (!set_timeout(socket.get(), SO_SNDTIMEO, timeouts.io)) {
    return std::unexpected(LoopbackFailure{LoopbackStage::write_timeout, errno});
  }
  const std::string request = loopback_request_text(port, method, target, body);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take just part of the text, so the loop goes on from sent. MSG_NOSIGNAL turns a
    // closed peer into EPIPE instead of a SIGPIPE that would end the process.
    const ssize_t n =
        ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EPIPE stands in for it.
    if (n <= 0)
      return std::unexpected(LoopbackFailure{LoopbackStage::write, n < 0 ? errno : EPIPE});
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(LoopbackFailure{LoopbackStage::read, errno});
    if (n == 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    // Tested after the append, so the buffer can pass the limit by at most one chunk of 8192
    // bytes.
    if (reply.size() > kMaxLoopbackReply) {
      return std::unexpected(LoopbackFailure{LoopbackStage::read, EMSGSIZE});
    }
  }
  // Checked on the whole reply; the split falls at ASCII characters, so the body it returns is
  // valid UTF-8 too.
  if (!is_valid_utf8(reply)) return std::unexpected(LoopbackFailure{LoopbackStage::read, EILSEQ});
  auto split = split_http_reply(reply);
  if (!split) return std::unexpected(LoopbackFailure{split.error(), 0});
  return std::move(*split);
}

// Sends nothing; the Socket closes the connection on return, so the peer sees it open and end.
int loopback_connect_error(std::uint16_t port, std::chrono::milliseconds timeout) {
  Socket socket;
  return connect_with_timeout(socket.get(), port, timeout);
}

}  // namespace lirn::bridge::setup
