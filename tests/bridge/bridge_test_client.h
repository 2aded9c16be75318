#pragma once

// A small blocking HTTP/1.1 client over real loopback sockets, for tests that
// need to control exactly what goes on the wire (slow bodies, keep-alive).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace lirn::bridge::test {

struct WireResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
};

class WireConnection {
 public:
  // `receive_buffer` (bytes, when not 0) is set before connecting, so that a
  // client that stops reading holds the server's reply back early.
  explicit WireConnection(std::uint16_t port, bool ipv6 = false, int timeout_ms = 5000,
                          int receive_buffer = 0) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    int rc;
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    connected_ = rc == 0;
  }
  ~WireConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  WireConnection(const WireConnection&) = delete;
  WireConnection& operator=(const WireConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One response (Content-Length framed); none on EOF, error or time-out.
  // `head` skips the body of a reply to HEAD.
  std::optional<WireResponse> read_response(bool head = false) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    WireResponse response;
    std::string head_text = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    std::size_t line_end = head_text.find("\r\n");
    std::string status_line = head_text.substr(0, line_end);
    if (status_line.size() < 12) return std::nullopt;
    response.status = std::stoi(status_line.substr(9, 3));
    std::size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
    while (pos < head_text.size()) {
      std::size_t next = head_text.find("\r\n", pos);
      std::string line =
          head_text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      pos = next == std::string::npos ? head_text.size() : next + 2;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      response.headers.emplace(name, value);
    }
    std::size_t length = 0;
    if (auto it = response.headers.find("content-length"); it != response.headers.end() && !head) {
      length = std::stoul(it->second);
    }
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return response;
  }

  // Everything the server sends until it closes the connection (or an error
  // or the time-out), after what was already read.
  std::string read_to_end() {
    while (fill()) {
    }
    return std::exchange(buffer_, std::string());
  }

  // True when the server closes the connection (EOF) within the time-out.
  bool closed_by_peer() {
    while (buffer_.empty()) {
      char c;
      ssize_t n = ::recv(fd_, &c, 1, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
      buffer_.push_back(c);
    }
    return false;
  }

 private:
  bool fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// One request on its own connection.
inline std::optional<WireResponse> http_exchange(std::uint16_t port, const std::string& method,
                                                 const std::string& target,
                                                 const std::string& body = {},
                                                 const std::string& extra_headers = {},
                                                 bool ipv6 = false) {
  WireConnection connection(port, ipv6);
  if (!connection.connected()) return std::nullopt;
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
  if (!body.empty() || method == "POST" || method == "PUT") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  if (!connection.send(request)) return std::nullopt;
  return connection.read_response(method == "HEAD");
}

namespace detail {

inline std::uint16_t socket_port(int fd, bool peer) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  if (rc != 0) return 0;
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
}

struct SocketQueues {
  bool found = false;
  unsigned long tx = 0, rx = 0;
};

// The send and receive queues of the established socket from `local` to
// `remote` in this network namespace, as /proc/net/tcp{,6} lists them.
inline SocketQueues socket_queues(std::uint16_t local, std::uint16_t remote) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local_address, remote_address, state, queues;
      fields >> slot >> local_address >> remote_address >> state >> queues;
      auto port_of = [](const std::string& address) {
        auto at = address.rfind(':');
        return at == std::string::npos ? 0ul : std::stoul(address.substr(at + 1), nullptr, 16);
      };
      if (state != "01" || port_of(local_address) != local || port_of(remote_address) != remote)
        continue;
      auto colon = queues.find(':');
      if (colon == std::string::npos) continue;
      return {true, std::stoul(queues.substr(0, colon), nullptr, 16),
              std::stoul(queues.substr(colon + 1), nullptr, 16)};
    }
  }
  return {};
}

}  // namespace detail

// Waits (up to `timeout`) until the server has taken every byte sent on `c`
// out of its socket: the kernel holds none unacknowledged on our side and
// none unread on the server's. The point where a partly sent request is in
// the server's hands, which nothing in its answers shows.
inline bool wait_until_server_read(const WireConnection& c,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const std::uint16_t ours = detail::socket_port(c.fd(), false);
  const std::uint16_t theirs = detail::socket_port(c.fd(), true);
  if (ours == 0 || theirs == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto client = detail::socket_queues(ours, theirs);
    auto server = detail::socket_queues(theirs, ours);
    if (client.found && server.found && client.tx == 0 && server.rx == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace lirn::bridge::test
