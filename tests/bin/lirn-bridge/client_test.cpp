/*
 * Checks the bridge client against canned loopback servers: how it splits and judges replies, the
 * exact bytes it sends, and the text a user gets for each failure. Replies and errors are
 * flattened to one string, so one table can hold both. The servers take port 0 and report the port
 * they got, which keeps runs from colliding. The sandbox test opens no socket and feeds errno
 * values straight to the error mapping.
 */
#include <gtest/gtest.h>

#include "bin/lirn-bridge/lib/bridge_client.h"
#include "harness.h"

namespace lirn::bridge::cli {
namespace {

using test::CannedServer;

// An HTTP error status is still a reply: a 404 with body no gives 404|no. Only a failed call gives
// the error text, which has no bar in front.
std::string text_of(const std::expected<BridgeReply, BridgeCallError>& reply) {
  if (reply) return std::to_string(reply->status) + "|" + reply->body;
  return bridge_call_error_text(reply.error());
}

TEST(BridgeClient, RepliesAsTheyAreRead) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  // The head ends at the first CRLF blank line, so a body may hold another one, and bare LF line
  // ends are refused. Chunked bodies come through undecoded. A plus sign before the status is
  // accepted only with digits after it, and 65536 is refused as one more than 16 bits can hold.
  const std::vector<Case> cases{
      {"HTTP/1.1 200 OK\r\n\r\n", "200|"},
      {"HTTP/1.1 +200 OK\r\n\r\n{}", "200|{}"},
      {"HTTP/1.1 404\r\nContent-Length: 2\r\n\r\nno", "404|no"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "200|2\r\n{}\r\n0\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb", "200|a\r\n\r\nb"},
      {"HTTP/1.1 200 OK\n\n{}", "Lirn Bridge returned an invalid HTTP response"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "Lirn Bridge returned an invalid HTTP status"},
      {"HTTP/1.1 65536 OK\r\n\r\n", "Lirn Bridge returned an invalid HTTP status"},
      {"HTTP/1.1 + OK\r\n\r\n", "Lirn Bridge returned an invalid HTTP status"},
      {"HTTP/1.1\r\n\r\n", "Lirn Bridge returned an invalid HTTP status"},
      {"\r\n\r\n", "Lirn Bridge returned an invalid HTTP status"},
  };
  for (const auto& c : cases) {
    CannedServer server(0, [&](const std::string&) { return c.reply; });
    EXPECT_EQ(text_of(send_bridge_request(server.port(), "GET", "/health", std::nullopt)),
              c.expected)
        << c.reply;
  }
}

TEST(BridgeClient, SendsTheSixHeaderLines) {
  CannedServer server(0, [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\n\r\n"); });
  ASSERT_TRUE(
      send_bridge_request(server.port(), "POST", "/api/register", std::string_view("{\"a\":1}")));
  ASSERT_EQ(server.requests().size(), 1u);
  // The whole text is compared, so header order counts too. Content-Length is 7 for the bytes of
  // {"a":1}.
  EXPECT_EQ(server.requests()[0],
            "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nConnection: close\r\nAccept: application/json\r\n"
                "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
}

TEST(BridgeClient, NothingListeningAndASilentPeer) {
  std::uint16_t free_port;
  {
    // Takes a free port and gives it up at the end of the scope, so the next connect finds no
    // listener there.
    CannedServer probe(0, [](const std::string&) { return std::string(); });
    free_port = probe.port();
  }
  auto refused = send_bridge_request(free_port, "GET", "/health", std::nullopt);
  EXPECT_EQ(text_of(refused), kNotAnswering);
  EXPECT_EQ(kNotAnswering.size(), 186u);

  CannedServer silent(0, [](const std::string&) { return std::string("<silent>"); });
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = send_bridge_request(silent.port(), "GET", "/health", std::nullopt);
  // Only a lower bound: the client has to wait at least 1.9 s before it gives up on a peer that
  // accepts but sends nothing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_TRUE(text_of(timed_out).starts_with("Could not read bridge response: "))
      << text_of(timed_out);
}

TEST(BridgeClient, PermissionDeniedIsTheSandboxText) {
  // Both errno values give the same result at each stage, so a denial is not reported as a failed
  // connect, write or read.
  for (int error : {EACCES, EPERM}) {
    for (auto stage :
         {setup::LoopbackStage::connect, setup::LoopbackStage::write, setup::LoopbackStage::read}) {
      auto mapped = bridge_call_error_of(9898, {stage, error});
      ASSERT_TRUE(std::holds_alternative<AccessBlocked>(mapped));
      EXPECT_EQ(std::get<AccessBlocked>(mapped).port, 9898);
    }
  }
  const std::string text = sandbox_blocked_message(9898);
  EXPECT_TRUE(text.starts_with(
      "Lirn Bridge access was blocked by the agent sandbox (permission denied). The call is "
      "a loopback HTTP request to 127.0.0.1:9898 \u2014 the user's own Lirn process"));
  EXPECT_NE(text.find("(allowing 127.0.0.1:9898 is sufficient)"), std::string::npos);
  EXPECT_TRUE(text.ends_with("Do not repair Lirn for this error."));
  const std::string bare = sandbox_blocked_message(std::nullopt);
  EXPECT_NE(bare.find("request to 127.0.0.1 \u2014"), std::string::npos);
  EXPECT_NE(bare.find("(allowing 127.0.0.1 is sufficient)"), std::string::npos);
}

}  // namespace
}  // namespace lirn::bridge::cli
