/*
 * Checks the proxy's health proof, health record, bridge request and connection handling inside
 * the test process, without sockets. One helper builds the configuration whose ports, owner and
 * secret reappear in the expected texts. The builders are called directly and compared byte for
 * byte, and the handler runs over a scripted in-memory stream whose collected output is the
 * client's view.
 */
#include <gtest/gtest.h>

#include <string>

#include "bin/lirn-local-proxy/lib/forward.h"
#include "bin/lirn-local-proxy/lib/handler.h"
#include "bin/lirn-local-proxy/lib/health.h"
#include "common/crypto/sha256.h"
#include "memory_stream.h"

namespace lirn::local_proxy {
namespace {

// The owner label holds a two-byte UTF-8 letter, quotes and a newline, so the record test also
// covers JSON escaping. Ports 9900 and 80 recur in the expected record and in the bridge's Host
// header.
LocalProxyConfig config_with_secret(std::string secret) {
  LocalProxyConfig config;
  config.proxy_secret = std::move(secret);
  config.owner = {bridge::OwnerKind::appOpenCompatibility, "L\xc3\xa9 \"q\"\n", "0.2.10"};
  config.bridge_port = 9900;
  config.proxy_port = 80;
  return config;
}

// A fixed value pins the exact construction. The other tests compare the function with itself and
// would not notice a changed label or separator.
TEST(HealthProof, IsKeyedWithTheUntrimmedSecretOverLabelZeroChallenge) {
  // Computed apart: HMAC-SHA256 keyed "key" over "lirn-local-proxy-health-v1\0abc".
  EXPECT_EQ(local_proxy_health_proof("key", "abc"),
            "0ade5e1af64d29b0da2d6a39c5fb1461fb2367b35ae2ebfc2277d1e190662704");
}

TEST(HealthProof, DependsOnEveryInput) {
  const std::string base = local_proxy_health_proof("secret", "c");
  // An HMAC-SHA256 is 32 bytes, hence 64 lower-case hex digits.
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Equal inputs give equal proofs, so no time or random value enters the computation.
  EXPECT_EQ(local_proxy_health_proof("secret", "c"), base);
  EXPECT_NE(local_proxy_health_proof("secret2", "c"), base);
  // Spaces around the secret or after the challenge count; trimming either input would make these
  // pairs equal.
  EXPECT_NE(local_proxy_health_proof(" secret ", "c"), base);
  EXPECT_NE(local_proxy_health_proof("secret", "c "), base);
  // The zero byte is built with a count because a "\0" literal would convert to an empty string,
  // making both sides the same.
  EXPECT_NE(local_proxy_health_proof("secret", ""),
            local_proxy_health_proof("secret", std::string(1, '\0')));

  // HMAC replaces a key longer than its 64-byte block by the key's hash. The 100-byte secret must
  // therefore give the same proof as its own 32-byte SHA-256 digest.
  const std::string long_secret(100, 'k');
  const auto digest = crypto::sha256(long_secret);
  const std::string digest_key(reinterpret_cast<const char*>(digest.data()), digest.size());
  EXPECT_EQ(local_proxy_health_proof(long_secret, "c"), local_proxy_health_proof(digest_key, "c"));
}

TEST(HealthRecord, WritesCompactJsonWithProofOnlyWhenChallenged) {
  const auto config = config_with_secret("s");
  // In a raw literal the backslash sequences stay as written, so \n is JSON's escape for the
  // newline. The closing brace is left off so that each check can end the record with or without a
  // proof.
  const std::string record =
      R"({"status":"ready","provider":"lirnManaged","bridgePort":9900,"proxyPort":80,)"
      R"("owner":{"ownerKind":"appOpenCompatibility","ownerLabel":"L\u00e9 \"q\"\n","buildVersion":"0.2.10"},)"
      R"("loopback":{"ipv4":true,"ipv6":false})";
  auto plain = serialize_local_proxy_health(build_local_proxy_health(config, std::nullopt));
  ASSERT_TRUE(plain.has_value());
  // Non-ASCII text travels as UTF-8, not as an escape.
  std::string utf8_record = record;
  // Swaps the six characters of the escape for the letter's two UTF-8 bytes.
  utf8_record.replace(utf8_record.find("\\u00e9"), 6, "\xc3\xa9");
  EXPECT_EQ(*plain, utf8_record + "}");
  // An empty challenge is still a challenge and gets a proof; nullopt is what leaves the field
  // out.
  auto challenged = serialize_local_proxy_health(build_local_proxy_health(config, ""));
  ASSERT_TRUE(challenged.has_value());
  EXPECT_EQ(*challenged, utf8_record + R"(,"proof":")" + local_proxy_health_proof("s", "") + "\"}");
}

ProxyRequest request_of(std::string method, std::string target, std::string version,
                        std::vector<std::pair<std::string, std::string>> headers,
                        std::string body = {}) {
  return ProxyRequest{std::move(method), std::move(target), std::move(version), std::move(headers),
                      std::move(body)};
}

// Names are matched without regard to case, so the forged upper-case secret header and the
// lower-case connection header are both dropped. The declared length of 999 gives way to the real
// size of "body!", which is 5.
TEST(BridgeRequest, WritesAFreshRequestWithTheSecretAndWithoutHopHeaders) {
  // The secret has a space at each end to show that it is forwarded untrimmed.
  const auto config = config_with_secret(" sec ");
  const auto bytes =
      build_bridge_request(request_of("POST", "/api/docs/tok/content?x=1", "HTTP/1.0",
                                      {{"Host", "lirn.localhost"},
                                       {"X-LIRN-PROXY-SECRET", "forged"},
                                       {"Cookie", "a=b"},
                                       {"connection", "keep-alive"},
                                       {"Keep-Alive", "5"},
                                       {"TE", "trailers"},
                                       {"Trailer", "x"},
                                       {"Upgrade", "h2c"},
                                       {"Proxy-Authorization", "p"},
                                       {"proxy-authenticate", "p"},
                                       {"Content-Length", "999"},
                                       {"Accept", "text/html"},
                                       {"x-empty", ""}},
                                      "body!"),
                           config);
  // Must stop the test on failure, since the next check dereferences the result.
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // The proxy's own Host, secret and Connection lines come first, then the surviving client
  // headers in their original order, then the computed Content-Length. The HTTP/1.0 request goes
  // out as HTTP/1.1. The secret line shows two spaces: one separator and one from the secret
  // itself.
  EXPECT_EQ(*bytes,
            "POST /api/docs/tok/content?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:9900\r\n"
            "x-lirn-proxy-secret:  sec \r\n"
            "Connection: close\r\n"
            "Cookie: a=b\r\n"
            "Accept: text/html\r\n"
            "x-empty: \r\n"
            "Content-Length: 5\r\n"
            "\r\n"
            "body!");
}

// The route is judged by the path before the query, so "/d?x=/d/" is refused although its query
// contains a valid prefix. "/d/" and "/api/docs/" work as prefixes and need their final slash,
// while "/vite.svg" must match in full: "/vite.svg/x" is refused.
TEST(BridgeRequest, ForwardsOnlyDocumentRoutesOfHttp1) {
  const auto config = config_with_secret("s");
  const struct {
    std::string target;
    std::string version;
    std::string error;  // empty: forwarded
  } cases[] = {
      {"/d/abc?x=1", "HTTP/1.1", ""},
      {"/d/", "HTTP/1.0", ""},
      {"/api/docs/t", "HTTP/1.1", ""},
      {"/assets/index-1.js", "HTTP/1.1", ""},
      {"/vite.svg", "HTTP/1.1", ""},
      {"/framework.svg?v=2", "HTTP/1.1", ""},
      {"/D/abc", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/d", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/d?x=/d/", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/api/docs", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/assets", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/health", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/api/register", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"/lirn-icon.png", "HTTP/1.1",
       "Lirn local proxy only forwards Lirn document browser routes."},
      {"/vite.svg/x", "HTTP/1.1", "Lirn local proxy only forwards Lirn document browser routes."},
      {"http://lirn.localhost/d/abc", "HTTP/1.1",
       "Lirn local proxy only forwards origin-form request targets."},
      {"*", "HTTP/1.1", "Lirn local proxy only forwards origin-form request targets."},
      {"/d/abc", "HTTP/2.0", "Lirn local proxy only forwards HTTP/1.x requests."},
      {"/d/abc", "http/1.1", "Lirn local proxy only forwards HTTP/1.x requests."},
  };
  for (const auto& c : cases) {
    const auto bytes = build_bridge_request(request_of("GET", c.target, c.version, {}), config);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes.has_value()) << c.target << ": " << bytes.error();
      // The target goes out unchanged, query included, and the version is HTTP/1.1 even for a
      // request that came as HTTP/1.0.
      EXPECT_TRUE(bytes->starts_with("GET " + c.target + " HTTP/1.1\r\n")) << *bytes;
      // A request without a body still declares a length of 0.
      EXPECT_TRUE(bytes->ends_with("\r\nContent-Length: 0\r\n\r\n")) << *bytes;
    } else {
      ASSERT_FALSE(bytes.has_value()) << c.target;
      // The exact text matters because the handler sends it to the client as the response body.
      EXPECT_EQ(bytes.error(), c.error) << c.target << " " << c.version;
    }
  }
}

// What the proxy will not forward is answered, never left as an empty reply.
TEST(ConnectionHandler, RequestsThatAreNotForwardedGetAnAnswer) {
  // An unknown route is answered with 404, a wrong version or target form with 400. Content-Length
  // is the size of the text: the route message has 60 characters.
  const auto config = config_with_secret("s");
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      {"GET /health HTTP/1.1",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 60\r\nConnection: "
       "close\r\n\r\nLirn local proxy only forwards Lirn document browser routes."},
      {"GET /d/x HTTP/2.0",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 49\r\nConnection: "
       "close\r\n\r\nLirn local proxy only forwards HTTP/1.x requests."},
      {"GET http://lirn.localhost/d/x HTTP/1.1",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 59\r\nConnection: "
       "close\r\n\r\nLirn local proxy only forwards origin-form request targets."},
  };
  for (const auto& c : cases) {
    // The stream delivers the whole request as one chunk and then reports end of stream.
    auto client = test::MemoryStream::of(c.line + "\r\nHost: lirn.localhost:80\r\n\r\n");
    const auto outcome = handle_proxy_connection(client, config);
    // A refusal that was answered counts as success for the handler, so the outcome holds a value.
    EXPECT_TRUE(outcome.has_value()) << c.line << ": " << outcome.error();
    // Comparing everything written also shows that nothing follows the answer.
    EXPECT_EQ(client.written, c.answer) << c.line;
  }

  // The last Host header is the one checked.
  auto twice = test::MemoryStream::of(
      "GET /__lirn/local-proxy/health HTTP/1.1\r\nHost: lirn.localhost\r\nHost: evil\r\n\r\n");
  ASSERT_TRUE(handle_proxy_connection(twice, config).has_value());
  // The first Host is the accepted name, so a handler that looked at it would not answer 421.
  EXPECT_TRUE(twice.written.starts_with("HTTP/1.1 421 Misdirected Request\r\n")) << twice.written;
}

}  // namespace
}  // namespace lirn::local_proxy
