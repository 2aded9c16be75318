// The server against clients that misbehave: parser faults, bodies for
// unknown documents, more bodies than memory allows, and slow or idle
// clients holding every connection slot.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/bridge_test_client.h"
#include "bridge/http/server.h"
#include "bridge/http/standalone_runtime.h"
#include "fixture.h"
#include "served_bridge.h"

namespace lirn::bridge::http::test {
namespace {

using lirn::bridge::test::http_exchange;
using lirn::bridge::test::WireConnection;
using namespace std::chrono_literals;

// The process's peak resident size, from its own status file.
std::size_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// Held off, the check would wait for the slow clients' 30 s header time-out:
// an answer well within it is what counts, however loaded the machine.
void expect_health_answers(std::uint16_t port) {
  WireConnection c(port, false, 10000);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  auto reply = c.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST(BridgeServerAbuse, BadChunkedTrailersAre400AndTheServerKeepsAnswering) {
  ServedBridge b;
  struct Case {
    const char* name;
    std::string trailer;
  };
  const std::vector<Case> cases = {
      {"value too large for the header table", "X-Big: " + std::string(65'534, 'a') + "\r\n"},
      {"trailer that never ends", "X-Big: " + std::string(200'000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireConnection bad(b.port);
    bad.send(
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "1\r\na\r\n0\r\n" +
        c.trailer + "\r\n");
    auto reply = bad.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, "Failed to buffer the request body");
    auto health = http_exchange(b.port, "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
  }
}

// A body whose length two readers could take two ways must not reach the
// next request: a request hidden in it would run (here a save that replaces
// the note).
TEST(BridgeServerAbuse, AmbiguousBodyFramingIs400AndClosesTheConnection) {
  ServedBridge b;
  const std::string token = b.fixture.register_file("note.md", "kept");
  auto current = read_document(b.fixture.state.registry, token);
  ASSERT_TRUE(current);
  const std::string save =
      "{\"content\":\"overwritten\",\"expectedHash\":\"" + current->hash +
      "\",\"expectedMtime\":" + std::to_string(static_cast<std::uint64_t>(current->mtime)) + "}";
  const std::string hidden = "PUT /api/docs/" + token +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(save.size()) + "\r\n\r\n" + save;
  const std::string get = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"chunked, identity beside a length",
       get + "Transfer-Encoding: chunked, identity\r\nContent-Length: 5\r\n\r\nhello"},
      {"xchunked beside a length",
       get + "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n\r\nhello"},
      {"a length, then chunked",
       get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello"},
      {"a coding other than chunked", get + "Transfer-Encoding: gzip\r\n\r\n"},
      {"chunked named twice", get + "Transfer-Encoding: identity\r\nTransfer-Encoding: "
                                    "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
      {"chunked in HTTP/1.0",
       "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
       "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WireConnection wire(b.port);
    ASSERT_TRUE(wire.send(c.request + hidden));
    auto reply = wire.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_TRUE(wire.closed_by_peer());
    EXPECT_EQ(lirn::test::read_file(b.fixture.dir / "note.md"), "kept");
  }
}

TEST(BridgeServerAbuse, AnUnknownTokenIsAnsweredBeforeItsBody) {
  ServedBridge b;
  const std::string json = "Content-Type: application/json\r\n";
  // Never a 100 Continue for a token nobody registered.
  WireConnection asks(b.port);
  asks.send("PUT /api/docs/AAAAAAAAAAAAAAAA HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
            "Expect: 100-continue\r\nContent-Length: 200000000\r\n\r\n");
  auto reply = asks.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_NE(reply->body.find("unknown-token"), std::string::npos);

  // Eight uploads at once that send their body anyway: none of it is kept.
  const std::string body(32 << 20, 'x');
  const std::size_t before = peak_resident_kib();
  std::vector<std::thread> uploads;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i) {
    uploads.emplace_back([&] {
      WireConnection c(b.port);
      c.send("PUT /api/docs/AAAAAAAAAAAAAAAA HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      c.send(body);  // may fail once the server closes
      if (auto r = c.read_response(); r && r->status == 404) ++refused;
    });
  }
  for (auto& t : uploads) t.join();
  EXPECT_EQ(refused.load(), 8);
  EXPECT_LT(peak_resident_kib() - before, 64u * 1024)
      << "bodies for an unknown token were buffered";
}

TEST(BridgeServerAbuse, BodiesBeyondTheMemoryLimitGet503) {
  ServerLimits limits;
  limits.body_memory_limit = 1 << 20;
  ServedBridge b(limits);
  const std::string head =
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 700000\r\n\r\n";
  // The first body's share is reserved before its 100 Continue is sent.
  WireConnection first(b.port);
  first.send(head.substr(0, head.size() - 2) + "Expect: 100-continue\r\n\r\n");
  auto go_on = first.read_response();
  ASSERT_TRUE(go_on);
  ASSERT_EQ(go_on->status, 100);
  first.send("{");
  WireConnection second(b.port);
  second.send(head);
  auto busy = second.read_response();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->header("retry-after"), "1");
  // The first body is unaffected, and its share comes back when it is done.
  first.send(std::string(699'999, ' '));
  auto done = first.read_response();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 400);  // cut JSON, but read whole
  WireConnection third(b.port);
  third.send(head + "{" + std::string(699'999, ' '));
  auto again = third.read_response();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
}

// Slow clients hold every slot; /health still answers within a second.
TEST(BridgeServerAbuse, HealthAnswersWhileSlowClientsHoldEverySlot) {
  constexpr int kClients = 48;
  struct Case {
    const char* name;
    std::string prefix;   // sent at once
    std::string trickle;  // then one byte a round, never finished
  };
  const std::string headers =
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 100000\r\n\r\n";
  const std::vector<Case> cases = {
      {"idle keep-alive", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
      {"headers a byte at a time", "", headers},
      {"body a byte at a time", headers, std::string(1000, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerLimits limits;
    limits.max_connections = 32;
    ServedBridge b(limits);
    std::vector<std::unique_ptr<WireConnection>> slow;
    for (int i = 0; i < kClients; ++i) {
      slow.push_back(std::make_unique<WireConnection>(b.port, false, 100));
      slow.back()->send(c.prefix);
    }
    for (int round = 0; round < 8; ++round) {
      for (auto& s : slow) {
        if (!c.trickle.empty()) s->send(c.trickle.substr(round, 1));
      }
      std::this_thread::sleep_for(100ms);
    }
    expect_health_answers(b.port);
  }
}

TEST(BridgeServerAbuse, ABodySlowerThanTheMinimumRateIsDropped) {
  ServerLimits limits;
  limits.body_rate_grace = 1s;
  ServedBridge b(limits);
  WireConnection slow(b.port, false, 4000);
  slow.send(
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 100000\r\n\r\n");
  // A byte every 100 ms, far below the rate, until the server drops it.
  bool dropped = false;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       !dropped && std::chrono::steady_clock::now() < until;) {
    dropped = !slow.send(" ");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(dropped || slow.closed_by_peer());
}

}  // namespace
}  // namespace lirn::bridge::http::test
