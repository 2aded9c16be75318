/*
 * Covers the two steps that judge a health reply: taking the body out of raw HTTP text, and
 * checking that its JSON carries an HMAC of the caller's nonce under the shared secret. Both are
 * fed plain strings. The last test runs the network functions where nothing listens.
 */
#include "bridge/setup/health_probe.h"

#include <gtest/gtest.h>

#include "common/crypto/hmac.h"
#include "isolation.h"

namespace lirn::bridge::setup {
namespace {

constexpr std::string_view kSecret =
    "5555555555555555555555555555555555555555555555555555555555555555";

std::string reply(const std::string& status_line, const std::string& body) {
  return status_line + "\r\ncontent-type: application/json\r\n\r\n" + body;
}

TEST(HealthProbe, BodyOnlyFromA200Reply) {
  EXPECT_EQ(health_body_of_reply(reply("HTTP/1.1 200 OK", "{}")), "{}");
  EXPECT_EQ(health_body_of_reply(reply("HTTP/1.1 404 Not Found", "{}")), std::nullopt);
  // Without the blank line that ends the headers there is no body to return.
  EXPECT_EQ(health_body_of_reply("HTTP/1.1 200 OK\r\nx: y"), std::nullopt);
  // The byte 0xFF cannot occur in UTF-8, so a body holding it is refused.
  EXPECT_EQ(health_body_of_reply(reply("HTTP/1.1 200 OK", "\xFF")), std::nullopt);
  // " 200 " must stand in the status line, not in a header.
  EXPECT_EQ(health_body_of_reply("HTTP/1.1 500 Oops\r\nx: 1 200 2\r\n\r\n{}"), std::nullopt);
}

TEST(HealthProbe, OnlyAnExactFreshProofIsHealthy) {
  const std::string nonce = "n1";
  const std::string proof = crypto::hmac_sha256_hex(kSecret, nonce);
  // The proof text goes in right after the version number, so it must bring its own leading comma;
  // an empty string leaves the field out.
  auto body = [](std::string status, int version, std::string proof_json) {
    return R"({"status":")" + status + R"(","version":)" + std::to_string(version) + proof_json +
           "}";
  };
  EXPECT_TRUE(health_reply_proves(body("ok", 1, R"(,"proof":")" + proof + "\""), nonce, kSecret));
  std::string upper = proof;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Upper-case digits spell the same HMAC bytes but are refused, so the proof must match as text.
  EXPECT_FALSE(health_reply_proves(body("ok", 1, R"(,"proof":")" + upper + "\""), nonce, kSecret));
  EXPECT_FALSE(health_reply_proves(body("ok", 2, R"(,"proof":")" + proof + "\""), nonce, kSecret));
  EXPECT_FALSE(
      health_reply_proves(body("degraded", 1, R"(,"proof":")" + proof + "\""), nonce, kSecret));
  EXPECT_FALSE(health_reply_proves(body("ok", 1, ""), nonce, kSecret));
  // A proof made for "n1" is refused for "n2", which keeps an old reply from being reused.
  EXPECT_FALSE(health_reply_proves(body("ok", 1, R"(,"proof":")" + proof + "\""), "n2", kSecret));
  EXPECT_FALSE(health_reply_proves("not json", nonce, kSecret));
  EXPECT_FALSE(
      health_reply_proves(body("ok", 1, R"(,"proof":")" + proof + "\""), nonce,
                          "6666666666666666666666666666666666666666666666666666666666666666"));
}

TEST(HealthProbe, NothingListeningIsNotHealthy) {
  // A separate network namespace ensures that port 9898 is not held by a bridge running on the
  // same machine.
  lirn::bridge::test::in_own_network_namespace([] {
    DiscoveryRecord record;
    record.port = 9898;
    record.proxySecret = std::string(kSecret);
    EXPECT_FALSE(probe_bridge_health(record));
    EXPECT_EQ(request_bridge_health(9898, "x"), std::nullopt);
    EXPECT_FALSE(end_orphaned_bridge_helper(9898, "/nonexistent/browser_bridge.json"));
  });
}

}  // namespace
}  // namespace lirn::bridge::setup
