/*
 * Runs the proxy as a whole program between real clients and a fake bridge, and checks what each
 * side sees. ServeProcess enters a private network before each test, which is what lets the tests
 * use fixed ports; only then may a proxy or bridge be started. Clients are curl or raw_exchange,
 * the latter for requests that curl would not send as written. The tests compare the bytes the
 * client received, the requests FakeBridge recorded and the text on the proxy's error output.
 */
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <string>

#include "bin/lirn-local-proxy/lib/health.h"
#include "harness.h"
#include "support/temp_dir.h"
#include "test_certs.h"

namespace lirn::local_proxy {
namespace {

using namespace std::chrono_literals;
using test::FakeBridge;
using test::ProxyProcess;
using test::raw_exchange;
using test::run_program;

// The URLs, JSON records and error texts below spell out both ports, so a change here must be made
// there too.
constexpr std::uint16_t kBridgePort = 9898;
constexpr std::uint16_t kProxyPort = 8443;
// The outer spaces are deliberate: the forwarded header and the proof must use the value
// untrimmed.
const std::string kSecret = " s3cret ";
const std::string kHealthRequest =
    "GET /__lirn/local-proxy/health HTTP/1.1\r\nHost: lirn.localhost:8443\r\n\r\n";

// Extra options go last, and a caller may repeat a default, as the start-up test does with
// --proxy-port. The command stays at index 0, where that test replaces it.
std::vector<std::string> serve_args(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"serve",
                                "--bridge-port",
                                std::to_string(kBridgePort),
                                "--proxy-port",
                                std::to_string(kProxyPort),
                                "--proxy-secret",
                                kSecret};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Computes the proof apart from the proxy's own code: HMAC-SHA256 with the secret as key over the
// label, a zero byte and the challenge, written as 64 lower-case hex digits.
std::string expected_proof(std::string_view secret, std::string_view challenge) {
  std::string message(kHealthProofLabel);
  // The zero byte marks where the label ends. It survives because the message is passed with its
  // size and not as a C string.
  message.push_back('\0');
  message.append(challenge);
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // The high half of a byte comes first: 0xa7 gives 'a' and then '7'.
  for (unsigned i = 0; i < length; ++i) hex += {digits[mac[i] >> 4], digits[mac[i] & 15]};
  return hex;
}

// Returns standard output only and drops the exit code, so a failed call shows up as an empty or
// partial answer in the comparison. The time limit keeps a hanging proxy from blocking the test.
std::string curl(std::vector<std::string> args) {
  std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "15"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv).out;
}

class ServeProcess : public ::testing::Test {
 protected:
  void SetUp() override { test::enter_private_network(); }
};

TEST_F(ServeProcess, AnswersHostRefusalsAndAProvableHealthRecord) {
  ProxyProcess proxy(serve_args(), kProxyPort);
  const std::string url = "http://127.0.0.1:8443/";

  EXPECT_EQ(curl({"-i", "-H", "Host: evil", url}),
            "HTTP/1.1 421 Misdirected Request\r\nContent-Type: text/plain\r\nContent-Length: 43\r\n"
            "Connection: close\r\n\r\nLirn local proxy only serves lirn.localhost");
  // Sent raw because curl adds a Host header by itself. HTTP/1.0 is no excuse for leaving it out.
  EXPECT_EQ(test::body_of(raw_exchange(kProxyPort, "GET / HTTP/1.0\r\n\r\n")),
            "Missing Host header");

  const std::string health = "http://127.0.0.1:8443/__lirn/local-proxy/health";
  // Ends before the closing brace so that each check can add either the brace or a proof member
  // first.
  const std::string expected_record =
      R"({"status":"ready","provider":"lirnManaged","bridgePort":9898,"proxyPort":8443,)"
      R"("owner":{"ownerKind":"backgroundHelper","ownerLabel":"Lirn local proxy","buildVersion":"0.2.10"},)"
      R"("loopback":{"ipv4":true,"ipv6":false})";
  // Without a challenge header the record has no proof.
  EXPECT_EQ(curl({"-H", "Host: lirn.localhost:8443", health}), expected_record + "}");
  // Any method, the last challenge header in any case, trimmed.
  EXPECT_EQ(curl({"-X", "POST", "-d", "ignored", "-H", "Host: LIRN.localhost", "-H",
                  "x-lirn-proxy-health-challenge: first", "-H",
                  "X-Lirn-Proxy-Health-Challenge:  nonce-1 ", health}),
            expected_record + R"(,"proof":")" + expected_proof(kSecret, "nonce-1") + "\"}");
  // An empty challenge still asks for a proof.
  EXPECT_EQ(test::body_of(
                raw_exchange(kProxyPort,
                             "HEAD /__lirn/local-proxy/health HTTP/1.1\r\nHost: lirn.localhost\r\n"
                             "x-lirn-proxy-health-challenge:\r\n\r\n")),
            expected_record + R"(,"proof":")" + expected_proof(kSecret, "") + "\"}");
  // With a query it is not the health path, and it is not a forwarded route either.
  EXPECT_EQ(
      raw_exchange(kProxyPort,
                   "GET /__lirn/local-proxy/health?x HTTP/1.1\r\nHost: lirn.localhost\r\n\r\n"),
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n"
      "Connection: close\r\n\r\nLirn local proxy only forwards Lirn document browser routes.");
}

TEST_F(ServeProcess, ForwardsDocumentRoutesOverTlsByteForByte) {
  lirn::test::ScopedTempDir dir;
  test::TestCerts certs(dir.path());
  // The double spaces, the odd header and the bytes 01 and FF would expose any parsing or
  // re-encoding of the reply. The body has 15 bytes: 6 for the opening tag, 2 raw ones and 7 for
  // the closing tag.
  const std::string page =
      "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nx-odd:  kept  as is\r\ncontent-length: "
      "15\r\n\r\n"
      "<html>\x01\xff</html>";
  FakeBridge bridge(kBridgePort, page);
  ProxyProcess proxy(serve_args({"--tls-cert-pem", certs.ec_cert.string(), "--tls-key-pem",
                                 certs.ec_sec1_key.string()}),
                     kProxyPort);

  // --resolve leads the name to loopback without a lookup, so the certificate is still checked
  // against lirn.localhost. --http1.1 keeps curl from agreeing on HTTP/2, which would change the
  // head printed by -i.
  const std::vector<std::string> tls = {"--resolve", "lirn.localhost:8443:127.0.0.1", "--cacert",
                                        certs.ec_cert.string(), "--http1.1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = tls;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  EXPECT_EQ(curl(with({"-i", "-H", "X-Lirn-Proxy-Secret: forged", "-H", "Cookie:  a=b ",
                       "https://lirn.localhost:8443/d/AbC-123_xyz?x=1"})),
            page);
  ASSERT_EQ(bridge.requests().size(), 1u);
  const std::string seen = bridge.requests()[0];
  // The head for the bridge is rebuilt, not copied: Host names the bridge, and the proxy puts in
  // its own secret while the client's header of that name is dropped. Other headers follow with
  // trimmed values, and a request without a body gets a length of 0.
  EXPECT_TRUE(
      seen.starts_with("GET /d/AbC-123_xyz?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9898\r\n"
                       "x-lirn-proxy-secret:  s3cret \r\nConnection: close\r\n"))
      << seen;
  EXPECT_NE(seen.find("\r\nCookie: a=b\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("forged"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with("\r\nContent-Length: 0\r\n\r\n")) << seen;

  // The health path works over TLS too; other routes never reach the bridge.
  EXPECT_NE(curl(with({"https://lirn.localhost:8443/__lirn/local-proxy/health"}))
                .find("\"status\":\"ready\""),
            std::string::npos);
  // The match is exact in case and needs something after /d/, so /D/x and /d are refused. The -w
  // option adds the status after the body, which explains the 404 at the end of the expected text.
  for (const char* refused : {"/health", "/D/x", "/d", "/lirn-icon.png", "/api/register", "/"}) {
    EXPECT_EQ(
        curl(with({"-w", " %{http_code}", std::string("https://lirn.localhost:8443") + refused})),
        "Lirn local proxy only forwards Lirn document browser routes. 404")
        << refused;
  }
  // Still the one connection from the first page, so neither the health request nor a refused
  // route reached the bridge.
  EXPECT_EQ(bridge.connections(), 1);

  // Plain HTTP on the TLS port gets no HTTP answer, and the next client is served.
  EXPECT_EQ(raw_exchange(kProxyPort, kHealthRequest).find("HTTP/1.1"), std::string::npos);
  // The log line can appear after the client's connection has closed, so the test waits for it
  // instead of reading the output at once.
  EXPECT_TRUE(proxy.wait_for_err(
      "Lirn local proxy request failed: Could not write Lirn local proxy response: "
      "error:0A00009C:SSL routines::http request\n"))
      << proxy.err();
  EXPECT_EQ(curl(with({"-i", "https://lirn.localhost:8443/d/again"})), page);
  // Each forwarded request opens its own bridge connection.
  EXPECT_EQ(bridge.connections(), 2);
}

// One proxy serves all cases, and a health request after each shows that the bad one did no
// lasting harm.
TEST_F(ServeProcess, RefusesBadRequestsAndKeepsServing) {
  ProxyProcess proxy(serve_args(), kProxyPort);
  // The first two cases send more than the proxy reads. Closing a TCP socket with unread input can
  // reset it and lose the answer, so they also check that the 400 still arrives. The first has no
  // Host header either, and the size error must win over that.
  const struct {
    std::string name;
    std::string bytes;
    // Half-closing ends the client's sending side while it can still receive. Without it the proxy
    // would wait for the missing bytes until its time limit.
    test::RawOptions options;
    std::string body;  // empty: the connection closes without an answer
  } cases[] = {
      {"oversized headers",
       "GET /d/x HTTP/1.1\r\nX-Big: " + std::string(1100000, 'a'),
       {},
       "Lirn local proxy request is too large."},
      {"body past the limit",
       "POST /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 1048577\r\n\r\n" +
           std::string(70000, 'b'),
       {},
       "Lirn local proxy request body is too large."},
      {"malformed request line",
       "GET /d/x\r\nHost: lirn.localhost\r\n\r\n",
       {},
       "Lirn local proxy request version is missing."},
      {"chunked body",
       "POST /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       {},
       "Lirn local proxy does not accept transfer-encoded requests."},
      {"half-closed in headers",
       "GET /d/x HTTP/1.1\r\nHost: lirn",
       {.half_close = true},
       "Lirn local proxy request ended before headers completed."},
      {"half-closed in body",
       "POST /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 9\r\n\r\nab",
       {.half_close = true},
       "Lirn local proxy request ended before body completed."},
      {"transfer coding beside a length, hiding a second request",
       "PUT /api/docs/t HTTP/1.1\r\nHost: lirn.localhost\r\nTransfer-Encoding: chunked, "
       "identity\r\nContent-Length: 5\r\n\r\nhelloGET /d/x HTTP/1.1\r\nHost: "
       "lirn.localhost\r\n\r\n",
       {},
       "Lirn local proxy does not accept transfer-encoded requests."},
      {"duplicate lengths",
       "POST /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 1, 2\r\n\r\nab",
       {},
       "Lirn local proxy request has invalid Content-Length."},
  };
  for (const auto& c : cases) {
    const std::string reply = raw_exchange(kProxyPort, c.bytes, c.options);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n"))
        << c.name << ": " << reply.substr(0, 200);
    // Comparing everything after the head also proves that the hidden second request got no answer
    // of its own.
    EXPECT_EQ(test::body_of(reply), c.body) << c.name;
    EXPECT_TRUE(test::body_of(raw_exchange(kProxyPort, kHealthRequest))
                    .starts_with("{\"status\":\"ready\""))
        << "after " << c.name;
  }
}

// A note over a mebibyte opened through a proxy link can be saved too.
TEST_F(ServeProcess, ForwardsADocumentWriteOfSeveralMebibytes) {
  const std::string saved =
      "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\n\r\n{}";
  FakeBridge bridge(kBridgePort, saved);
  ProxyProcess proxy(serve_args(), kProxyPort);
  // 3145742 bytes: 3 << 20 for the note and 14 for the JSON around it, well over the limit for
  // other bodies.
  const std::string body = "{\"content\":\"" + std::string(3 << 20, 'n') + "\"}";
  EXPECT_EQ(raw_exchange(kProxyPort,
                         "PUT /api/docs/tok HTTP/1.1\r\nHost: lirn.localhost\r\n"
                         "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body),
            saved);
  ASSERT_EQ(bridge.requests().size(), 1u);
  const std::string seen = bridge.requests()[0];
  EXPECT_TRUE(seen.starts_with("PUT /api/docs/tok HTTP/1.1\r\n")) << seen.substr(0, 200);
  // The length must be the last header, directly before the blank line, and must match the body
  // that follows.
  EXPECT_NE(seen.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
            std::string::npos);
  EXPECT_TRUE(seen.ends_with(body));
}

TEST_F(ServeProcess, CutsOffAStalledClientAfterFiveSeconds) {
  ProxyProcess proxy(serve_args(), kProxyPort);
  const auto start = std::chrono::steady_clock::now();
  // The blank line is missing and the connection stays open, so only the proxy's own time limit
  // can end the wait.
  const std::string reply =
      raw_exchange(kProxyPort, "GET /d/x HTTP/1.1\r\nHost: lirn.localhost\r\n");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The rest of the message is the system's text, so just the start is compared.
  EXPECT_TRUE(test::body_of(reply).starts_with("Could not read proxy request: ")) << reply;
  // Not before the limit. No upper bound: a loaded machine fires the cut-off
  // late, and the proxy's answer (before the reader's own 15 s give up)
  // already shows that the limit ended the stall.
  EXPECT_GE(waited, 4500ms);
  EXPECT_TRUE(test::body_of(raw_exchange(kProxyPort, kHealthRequest)).starts_with("{\"status\""));
}

TEST_F(ServeProcess, ClosesWithoutAnswerWhenTheBridgeFails) {
  ProxyProcess proxy(serve_args(), kProxyPort);
  const std::string request = "GET /assets/app.js HTTP/1.1\r\nHost: lirn.localhost\r\n\r\n";
  // Nothing listens on the bridge port yet. The client gets no bytes at all, and the reason
  // appears only on the proxy's error output.
  EXPECT_EQ(raw_exchange(kProxyPort, request), "");
  EXPECT_TRUE(
      proxy.wait_for_err("Lirn local proxy request failed: Could not connect to Lirn Bridge on "
                         "127.0.0.1:9898: Connection refused"))
      << proxy.err();

  // Started only now, because the refused connection above needs the port to be free. This bridge
  // accepts but does not answer, so the proxy has to give up by itself.
  FakeBridge silent(kBridgePort, "", /*silent=*/true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_exchange(kProxyPort, request), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
  // The text differs from the connect failure above, so the earlier log line cannot satisfy this
  // wait.
  EXPECT_TRUE(
      proxy.wait_for_err("Lirn local proxy request failed: Could not read Lirn Bridge response: "))
      << proxy.err();
}

TEST_F(ServeProcess, StartUpFailuresExitWithTheirText) {
  // Lives until the end of the test, so the port stays taken for all the runs below.
  test::FakeBridge holder(kProxyPort, "");  // something already listens on the proxy port
  auto result = test::run_proxy(serve_args());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(
      result.err,
      "Could not bind Lirn local proxy on 127.0.0.1:8443: Address already in use (os error 98)\n");

  // health-json opens no socket, so the busy port does not matter to it.
  std::vector<std::string> args = serve_args({"--owner-label", "Svc \"x\""});
  // The command takes the same options as serve, so only the first argument changes. The quotes in
  // the label check that the JSON output escapes them.
  args[0] = "health-json";
  result = test::run_proxy(args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(
      result.out,
      R"({"status":"ready","provider":"lirnManaged","bridgePort":9898,"proxyPort":8443,)"
      R"("owner":{"ownerKind":"backgroundHelper","ownerLabel":"Svc \"x\"","buildVersion":"0.2.10"},)"
      R"("loopback":{"ipv4":true,"ipv6":false}})"
      "\n");
  EXPECT_EQ(result.err, "");

  lirn::test::ScopedTempDir dir;
  test::TestCerts certs(dir.path());
  // Both files are usable on their own, but an RSA certificate cannot go with an EC key. Port 8444
  // keeps the busy port out of this failure.
  result =
      test::run_proxy(serve_args({"--proxy-port", "8444", "--tls-cert-pem", certs.rsa_cert.string(),
                                  "--tls-key-pem", certs.ec_sec1_key.string()}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("Could not configure Lirn local proxy TLS: ")) << result.err;
}

}  // namespace
}  // namespace lirn::local_proxy
