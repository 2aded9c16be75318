// Only the bridge's own hosts and origins are served: a page on a rebound
// host name or on another site reads and writes nothing.

#include "bridge/http/request_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_test_client.h"
#include "bridge/records/document_operations.h"
#include "served_bridge.h"
#include "support/temp_dir.h"

namespace lirn::bridge::http::test {
namespace {

using lirn::bridge::test::WireConnection;
using lirn::bridge::test::WireResponse;

TEST(BridgeRequestSource, HostNamesTheBridgeOnItsOwnOrTheProxysPort) {
  // With the bridge on 9898, a name may come without a port, with 9898 or with 80, the port a
  // proxy would answer on. Letter case does not matter.
  for (std::string_view host :
       {"127.0.0.1", "127.0.0.1:9898", "localhost:9898", "LOCALHOST", "[::1]", "[::1]:9898",
        "lirn.localhost", "lirn.localhost:9898", "Lirn.LocalHost:80", "localhost:80"}) {
    EXPECT_TRUE(names_bridge_host(host, 9898)) << host;
  }
  // Near misses that a search for a known prefix or suffix would let through, such as
  // lirn.localhost.evil.example. The port must be plain digits and an accepted number, so +9898,
  // 99999, an empty port and a second port all fail. A trailing dot, the short form 127.1, a user
  // part, a path and an inner space are refused as well.
  for (std::string_view host :
       {"", "evil.example", "evil.example:9898", "127.0.0.1:9899", "localhost.:9898",
        "lirn.localhost.evil.example", "127.0.0.1.nip.io:9898", "127.1:9898", "localhost:",
        "localhost:+9898", "localhost:99999", "localhost:9898:9898", "[::1]9898", "[::2]:9898",
        "::1", "[::1", "user@localhost:9898", "localhost:9898/x", "localhost :9898"}) {
    EXPECT_FALSE(names_bridge_host(host, 9898)) << host;
  }
}

// An origin is a scheme, a host and an optional port with nothing after them, so even the bridge's
// own address fails once it ends in a slash.
TEST(BridgeRequestSource, OriginIsOneOfTheBridgesOwn) {
  struct Case {
    std::string_view origin;
    bool via_proxy;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9898", false, true},
      {"http://localhost:9898", false, true},
      {"http://[::1]:9898", false, true},
      {"http://lirn.localhost:9898", false, true},
      {"http://lirn.localhost", false, true},
      {"https://lirn.localhost", false, true},
      {"http://evil.example", false, false},
      {"http://evil.example:9898", false, false},
      {"http://localhost:3000", false, false},
      {"http://lirn.localhost:8443", false, false},
      {"http://localhost:9898/", false, false},
      {"null", false, false},
      {"file://", false, false},
      {"http://", false, false},
      {"ftp://localhost:9898", false, false},
      // Through the proxy, on whatever port it listens.
      {"http://lirn.localhost:8443", true, true},
      {"https://lirn.localhost:8443", true, true},
      {"http://localhost:8443", true, false},
      {"http://evil.example", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_bridge_origin(c.origin, 9898, c.via_proxy), c.accepted)
        << c.origin << (c.via_proxy ? " via the proxy" : "");
  }
}

// response stays empty when connecting, sending or reading fails.
struct Exchange {
  std::optional<WireResponse> response;
};

// Opens a connection for this one request, so a bridge that closes after a refusal cannot spoil
// the next case.
Exchange send_once(std::uint16_t port, const std::string& request) {
  WireConnection connection(port);
  Exchange out;
  if (connection.connected() && connection.send(request)) out.response = connection.read_response();
  return out;
}

// Turns a missing reply into text, so the comparison fails with a readable message and no empty
// optional is read.
std::string status_line(const Exchange& e) {
  return e.response ? std::to_string(e.response->status) : std::string("no reply");
}

// A note served by a running bridge. bridge comes first because the constructor fills the token,
// the path and the host from it.
struct ServedNote {
  ServedBridge bridge;
  std::string token;
  std::string path;
  std::string host;  // the listener's own "127.0.0.1:<port>"

  ServedNote() {
    token = bridge.fixture.register_file("note.md", "before\n");
    path = (bridge.fixture.dir / "note.md").string();
    host = "127.0.0.1:" + std::to_string(bridge.port);
  }

  // Reads the note at the time of the call, so hash and mtime are current and a refusal can only
  // come from the host or the origin. host_line and extra must each bring their own line ends,
  // since the bare line end after extra closes the headers.
  std::string put_request(const std::string& host_line, const std::string& extra = {}) const {
    auto state = read_document(bridge.fixture.state.registry, token);
    // In the raw string \n stays two characters, which JSON reads as an escape, so the written
    // note ends in a real line break.
    std::string body = R"({"content":"after\n","expectedHash":")" + state->hash +
                       R"(","expectedMtime":)" +
                       std::to_string(static_cast<unsigned long long>(state->mtime)) + "}";
    return "PUT /api/docs/" + token + " HTTP/1.1\r\n" + host_line +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
  }
};

TEST(BridgeRequestSource, ForeignHostsAndOriginsReadAndWriteNothing) {
  ServedNote n;
  const std::string get = "GET /api/docs/" + n.token + " HTTP/1.1\r\n";
  const std::string port = std::to_string(n.bridge.port);
  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  // A host that is foreign, missing or doubled gives 421, even when the first of two is right. A
  // correct host with a foreign origin gives 403. The case without a host uses HTTP/1.0, where the
  // header is not required. Reads, the page, open-in-app and writes are covered, so a route that
  // skipped the check would show.
  const std::vector<Case> cases = {
      {"a rebound host with the port", get + "Host: evil.example:" + port + "\r\n\r\n", 421},
      {"a rebound host", get + "Host: evil.example\r\n\r\n", 421},
      {"no host", "GET /api/docs/" + n.token + " HTTP/1.0\r\n\r\n", 421},
      {"two hosts", get + "Host: " + n.host + "\r\nHost: evil.example\r\n\r\n", 421},
      {"another site", get + "Host: " + n.host + "\r\nOrigin: http://evil.example\r\n\r\n", 403},
      {"a null origin", get + "Host: " + n.host + "\r\nOrigin: null\r\n\r\n", 403},
      {"another local port", get + "Host: " + n.host + "\r\nOrigin: http://localhost:3000\r\n\r\n",
       403},
      {"the page of a foreign host",
       "GET /d/" + n.token + " HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 421},
      {"open-in-app from another site",
       "POST /api/docs/" + n.token + "/open-in-app HTTP/1.1\r\nHost: " + n.host +
           "\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n\r\n",
       403},
      {"a write through a rebound host", n.put_request("Host: evil.example\r\n"), 421},
      {"a write from another site",
       n.put_request("Host: " + n.host + "\r\n", "Origin: http://evil.example\r\n"), 403},
      {"a write from a null origin", n.put_request("Host: " + n.host + "\r\n", "Origin: null\r\n"),
       403},
  };
  for (const auto& c : cases) {
    Exchange e = send_once(n.bridge.port, c.request);
    ASSERT_TRUE(e.response) << c.what;
    EXPECT_EQ(e.response->status, c.status) << c.what;
    // The status alone would not show a leak: the note's text must not appear in the refusal
    // either.
    EXPECT_EQ(e.response->body.find("before"), std::string::npos) << c.what;
  }
  // Looked at after the loop, so one accepted write among the cases would be seen here.
  EXPECT_EQ(lirn::test::read_file(n.path), "before\n");
}

TEST(BridgeRequestSource, TheBridgesOwnHostsAndOriginsAreServed) {
  ServedNote n;
  const std::string port = std::to_string(n.bridge.port);
  // The last host carries no port and is still served, though the listener has a port of its own.
  for (const std::string& host : std::vector<std::string>{
           n.host, "localhost:" + port, "[::1]:" + port, "lirn.localhost:" + port, "127.0.0.1"}) {
    Exchange e =
        send_once(n.bridge.port, "GET /api/docs/" + n.token + " HTTP/1.1\r\nHost: " + host +
                                     "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(e), "200") << host;
  }
  // The page's own origin, and a page behind the proxy on a port only the
  // proxy knows.
  for (const std::string& origin :
       std::vector<std::string>{"http://127.0.0.1:" + port, "http://lirn.localhost:" + port}) {
    Exchange e =
        send_once(n.bridge.port, "GET /api/docs/" + n.token + " HTTP/1.1\r\nHost: " + n.host +
                                     "\r\nOrigin: " + origin + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(e), "200") << origin;
  }
  // 8443 is not the listener's port, so this origin passes only together with the secret, which
  // marks the request as coming through the proxy.
  const std::string proxied =
      "Origin: http://lirn.localhost:8443\r\nx-lirn-proxy-secret: " + std::string(kProxySecret) +
      "\r\n";
  EXPECT_EQ(
      status_line(send_once(n.bridge.port, n.put_request("Host: " + n.host + "\r\n", proxied))),
      "200");
  // The file itself is read, because a 200 alone does not show that the write reached it.
  EXPECT_EQ(lirn::test::read_file(n.path), "after\n");
  // Health carries no document: a null origin may ask it.
  EXPECT_EQ(status_line(send_once(n.bridge.port, "GET /health HTTP/1.1\r\nHost: " + n.host +
                                                     "\r\nOrigin: null\r\n\r\n")),
            "200");
}

TEST(BridgeRequestSource, RefusedWriteIsAnsweredBeforeItsBodyAndClosed) {
  ServedNote n;
  // Only the headers go out: the refusal must not wait for the body.
  std::string request = n.put_request("Host: evil.example\r\n");
  // find returns where the blank line's four bytes begin, and adding 4 keeps them: the headers are
  // complete, while their Content-Length announces a body that is never sent.
  request.resize(request.find("\r\n\r\n") + 4);
  WireConnection connection(n.bridge.port);
  ASSERT_TRUE(connection.send(request));
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 421);
  // The connection cannot be used again: body bytes arriving late would be read as the start of
  // the next request.
  EXPECT_TRUE(connection.closed_by_peer());
  EXPECT_EQ(lirn::test::read_file(n.path), "before\n");
}

}  // namespace
}  // namespace lirn::bridge::http::test
