// The proxy against clients that hold a connection without finishing their
// request: a trickling TLS handshake, a trickling request head, hundreds of
// idle sockets. Everyone else is answered meanwhile, and the trickler is cut
// off although each of its bytes comes well within the per-read limit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/temp_dir.h"
#include "test_certs.h"

namespace lirn::local_proxy {
namespace {

using namespace std::chrono_literals;
using test::ProxyProcess;
using test::raw_exchange;

// These tests open nothing on kBridgePort; the proxy merely gets the number as an argument, and
// the health replies are checked without a bridge started here.
constexpr std::uint16_t kBridgePort = 9898;
constexpr std::uint16_t kProxyPort = 8443;
const std::string kHealthRequest =
    "GET /__lirn/local-proxy/health HTTP/1.1\r\nHost: lirn.localhost:8443\r\n\r\n";

std::vector<std::string> serve_args(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"serve",        "--bridge-port", std::to_string(kBridgePort),
                                "--proxy-port", "8443",          "--proxy-secret",
                                "s3cret"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Returns a socket the caller must close, or -1. With `blocking` false the connection may still be
// under way on return, as EINPROGRESS counts as success.
int connect_loopback(std::uint16_t port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && (blocking || errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `prefix` at once, then `bytes` one a second, until the proxy closes
// the connection (true) or `give_up` passes (false). What the proxy answers
// before closing is read and dropped.
bool trickle_until_closed(std::uint16_t port, const std::string& prefix, const std::string& bytes,
                          std::chrono::seconds give_up) {
  // A failed connect or a failed send of the prefix also gives false, so the caller's check fails
  // just as when the proxy never closes.
  const int fd = connect_loopback(port, true);
  if (fd < 0) return false;
  if (!prefix.empty() && ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + give_up;
  bool closed = false;
  // The one-second pace comes from the poll below: it waits a full second when the proxy is
  // silent. The deadline is looked at only between rounds, so the return can come a little after
  // `give_up`.
  for (std::size_t i = 0; !closed && std::chrono::steady_clock::now() < until; ++i) {
    // Once `bytes` is used up nothing more is sent, but the loop goes on waiting for the close.
    // MSG_NOSIGNAL turns a write to a closed connection into an error, which counts as closed,
    // instead of a SIGPIPE that would end the test program.
    if (i < bytes.size() && ::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) closed = true;
    // Goes round again after each answer read, so unread data cannot hide the end of the stream
    // behind it. A hang-up also wakes poll, and recv then tells it apart from data.
    for (pollfd p{fd, POLLIN, 0}; !closed && ::poll(&p, 1, 1000) > 0; p.revents = 0) {
      char sink[4096];
      const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
      if (n <= 0) closed = true;
    }
  }
  ::close(fd);
  return closed;
}

// The time limit makes a proxy that does not answer show up as a failed check on the output
// instead of a hanging test.
std::string curl(std::vector<std::string> args) {
  std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "15"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv).out;
}

class SlowClients : public ::testing::Test {
 protected:
  void SetUp() override { test::enter_private_network(); }
};

TEST_F(SlowClients, ATricklerIsCutOffWhileOthersAreAnswered) {
  lirn::test::ScopedTempDir dir;
  test::TestCerts certs(dir.path());
  const std::vector<std::string> tls_flags = {"--tls-cert-pem", certs.ec_cert.string(),
                                              "--tls-key-pem", certs.ec_sec1_key.string()};
  const struct {
    std::string name;
    bool tls;
    std::string prefix;  // sent at once
    // Longer than a minute at one byte a second: 85 bytes for the handshake, 100 for the body. No
    // case can thus finish its request before the 60 s are over, and only the proxy can end the
    // connection.
    std::string trickle;
  } cases[] = {
      // A TLS record header announcing a 512-byte hello, then its bytes.
      {"TLS handshake", true, "", std::string("\x16\x03\x01\x02\x00", 5) + std::string(80, 'a')},
      {"request head", false, "",
       "GET /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nX-Pad: " + std::string(80, 'a')},
      {"request body", false,
       "PUT /api/docs/t HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 100\r\n\r\n",
       std::string(100, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh proxy for each case, gone at the end of the round, so the next one can take the same
    // port.
    ProxyProcess proxy(serve_args(c.tls ? tls_flags : std::vector<std::string>{}), kProxyPort);
    bool cut_off = false;
    // The thread writes `cut_off` by reference, so it may be read only after the join. The checks
    // in between are EXPECT, not ASSERT: returning early would destroy a joinable thread, which
    // terminates the program.
    std::thread trickler(
        [&] { cut_off = trickle_until_closed(kProxyPort, c.prefix, c.trickle, 60s); });
    std::this_thread::sleep_for(500ms);  // the trickler holds its connection first
    for (int i = 0; i < 3; ++i) {
      // The --resolve option sends the certificate's host name to loopback, so curl can verify the
      // name without a DNS lookup.
      const std::string health =
          c.tls ? curl({"--resolve", "lirn.localhost:8443:127.0.0.1", "--cacert",
                        certs.ec_cert.string(),
                        "https://lirn.localhost:8443/__lirn/local-proxy/health"})
                : test::body_of(raw_exchange(kProxyPort, kHealthRequest));
      EXPECT_TRUE(health.starts_with("{\"status\":\"ready\"")) << "request " << i << ": " << health;
    }
    trickler.join();
    EXPECT_TRUE(cut_off) << "the trickler kept its connection for a minute";
  }
}

TEST_F(SlowClients, HundredsOfIdleConnectionsHoldNobodyBack) {
  ProxyProcess proxy(serve_args(), kProxyPort);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    // Non-blocking, so that one connection slow to be taken up cannot stall the loop that opens
    // the rest. Nothing is ever sent on these sockets.
    const int fd = connect_loopback(kProxyPort, false);
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 300u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(test::body_of(raw_exchange(kProxyPort, kHealthRequest))
                    .starts_with("{\"status\":\"ready\""))
        << "request " << i;
  }
  // Closed only after the three answers, so all the idle connections are held while the requests
  // are made.
  for (const int fd : idle) ::close(fd);
  EXPECT_TRUE(proxy.running());
}

}  // namespace
}  // namespace lirn::local_proxy
