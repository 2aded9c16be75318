/*
 * Sends a small HTTP request over a plain loopback socket and judges the reply. A probe sends a
 * random nonce and expects its HMAC under the record's secret, so neither an unrelated server nor
 * a replayed reply passes. The two functions that end a process build on the request: one handles
 * a port holder the discovery file does not name, so it relies on program path and reported pid,
 * and the other handles the named process and demands the proof. Both do all their checks before
 * ending anything.
 */
#include "bridge/setup/health_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bridge/records/owner_record.h"
#include "bridge/setup/port_owner.h"
#include "bridge/setup/process_control.h"
#include "common/crypto/hmac.h"
#include "common/crypto/random.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

constexpr int kConnectTimeoutMs = 400;
// The limit is tested before each read, so a reply can pass 1048576 bytes by up to 4095.
constexpr std::size_t kMaxReply = 1 << 20;

// Closes the descriptor at scope end, so every return path of a request releases the socket. Don't
// copy it: each copy would close the same number.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The socket is non-blocking only while connecting, which lets poll bound the wait, and then goes
// back to blocking mode for the send and receive loops.
bool connect_with_timeout(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    // Both a timeout (0) and a poll error (-1) count as failure.
    if (::poll(&p, 1, kConnectTimeoutMs) != 1) return false;
    // A refused connection also makes the socket writable, so SO_ERROR tells whether the connect
    // worked.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The one-second limit holds for each single send or receive, not for the whole exchange.
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return true;
}

// Resolving symlinks lets two spellings of one directory match; a path that can't be resolved is
// compared as given.
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  auto ca = std::filesystem::canonical(a, ec);
  if (ec) ca = a;
  auto cb = std::filesystem::canonical(b, ec);
  if (ec) cb = b;
  return ca == cb;
}

}  // namespace

std::optional<std::string> health_body_of_reply(std::string_view reply) {
  if (!is_valid_utf8(reply)) return std::nullopt;
  std::size_t split = reply.find("\r\n\r\n");
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view head = reply.substr(0, split);
  std::string_view status_line = head.substr(0, head.find('\n'));
  if (status_line.ends_with('\r')) status_line.remove_suffix(1);
  // The spaces on both sides keep 200 a word of its own: "HTTP/1.1 200 OK" passes and "HTTP/1.1
  // 2001 X" doesn't. Headers aren't interpreted, so the body is everything after the blank line as
  // sent.
  if (status_line.find(" 200 ") == std::string_view::npos) return std::nullopt;
  return std::string(reply.substr(split + 4));
}

std::optional<std::string> request_bridge_health(std::uint16_t port, std::string_view nonce) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0 || !connect_with_timeout(socket.get(), port)) return std::nullopt;
  const std::string request = fmt::format(
      "GET /health?nonce={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", nonce,
      port);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // A send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that could end this process.
    ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char chunk[4096];
  // The request asks for the connection to be closed, so a read of 0 marks the end of the reply. A
  // timeout is an error and drops what had arrived.
  while (reply.size() < kMaxReply) {
    ssize_t n = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  return health_body_of_reply(reply);
}

// A reply without a proof fails even when its status is ok. The nonce must be the one sent with
// this request, since the proof is computed from it.
bool health_reply_proves(std::string_view body, std::string_view nonce,
                         std::string_view proxy_secret) {
  auto probe = deserialize_health_probe(body);
  if (!probe || probe->status != "ok" || probe->version != 1 || !probe->proof) return false;
  // The proof is public once sent; a plain comparison leaks nothing.
  return *probe->proof == crypto::hmac_sha256_hex(proxy_secret, nonce);
}

bool probe_bridge_health(const DiscoveryRecord& record) {
  auto nonce = crypto::random_nonce();
  if (!nonce) return false;
  auto body = request_bridge_health(record.port, *nonce);
  if (!body) return false;
  return health_reply_proves(*body, *nonce, record.proxySecret);
}

bool end_orphaned_bridge_helper(std::uint16_t port, const std::filesystem::path& discovery_path) {
  auto pid = port_owner_pid(port);
  if (!pid) return false;
  auto exe = process_command_name(*pid);
  if (!exe) return false;
  auto own_dir = own_program_dir();
  if (!own_dir) return false;

  std::optional<ReportedOwner> reported;
  if (auto nonce = crypto::random_nonce()) {
    if (auto body = request_bridge_health(port, *nonce)) {
      if (auto owner = deserialize_reported_owner(*body)) reported = *owner;
    }
  }
  // The file is read after the health request, so a helper that published its record in the
  // meantime is spared. A named helper isn't an orphan, even if it gave no answer.
  if (auto record = read_discovery_record(discovery_path); record && record->processId == *pid) {
    return false;
  }
  // Init and this very process must not be ended.
  if (*pid <= 1 || *pid == static_cast<std::uint32_t>(::getpid())) return false;
  const std::filesystem::path program(*exe);
  if (program.stem().string() != "lirn-bridge" || program.filename() != "lirn-bridge") return false;
  if (!same_directory(program.parent_path(), *own_dir)) return false;
  // The pid in the reply must equal the port owner's pid, which ties the answer to the process
  // about to be ended.
  if (!reported || reported->owner.ownerKind != OwnerKind::backgroundHelper ||
      reported->processId != *pid) {
    return false;
  }
  log_line(fmt::format("ending an orphaned bridge helper (pid {}) on port {}", *pid, port));
  return end_process_by_id(*pid);
}

bool stop_bridge_helper_from_discovery(const std::filesystem::path& app_data_dir) {
  auto record = read_discovery_record(discovery_record_path(app_data_dir));
  if (!record) return false;
  bool healthy = probe_bridge_health(*record);
  // A helper of the same build is left running, and so is one that can't prove itself, since its
  // pid may be out of date.
  if (record->owner.ownerKind != OwnerKind::backgroundHelper || !healthy ||
      record->owner.buildVersion == kBuildVersion) {
    return false;
  }
  if (record->processId < 2 || record->processId == static_cast<std::uint32_t>(::getpid())) {
    return false;
  }
  return end_process_by_id(record->processId);
}

}  // namespace lirn::bridge::setup
