/*
 * Drives a served bridge over raw sockets and checks what reaches the wire: reply order, lengths,
 * error statuses, body limits, time-outs, capacity and shutdown. Most tests build a ServedBridge,
 * talk to its port through one or more WireConnections, and compare the replies with the fixture's
 * own answer or with files on disk. The shutdown tests set or drop the sender, then watch sockets
 * close and the tracker go idle. Where a test needs a request to be half done, it waits until the
 * server has read the first part before it goes on. The last two tests call bridge_server_task
 * directly, without ServedBridge.
 */
#include "bridge/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/bridge_test_client.h"
#include "bridge/http/standalone_runtime.h"
#include "common/crypto/sha256.h"
#include "common/file_hash_cache.h"
#include "fixture.h"
#include "served_bridge.h"

namespace lirn::bridge::http::test {
namespace {

using lirn::bridge::test::http_exchange;
using lirn::bridge::test::wait_until_server_read;
using lirn::bridge::test::WireConnection;
using namespace std::chrono_literals;

// Polls because a stop takes effect some time after the sender is set. Up to 100 probes with 20 ms
// between them give the listener about two seconds to go away, and the first refused connection
// ends the wait.
bool refuses_connections(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    WireConnection probe(port);
    if (!probe.connected()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(BridgeServer, KeepAliveConnectionServesRequestsInOrder) {
  ServedBridge b;
  WireConnection c(b.port);
  ASSERT_TRUE(c.connected());
  // Both requests go out in one send, so the second is already waiting while the first is
  // answered, and the replies must still come back in that order.
  ASSERT_TRUE(
      c.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHEAD /health HTTP/1.1\r\nHost: "
             "127.0.0.1\r\n\r\n"));
  auto get = c.read_response();
  // The flag says that this answers a HEAD: its content-length names the size of the GET body, but
  // no body bytes follow, so the reader must not wait for them.
  auto head = c.read_response(true);
  ASSERT_TRUE(get && head);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), std::to_string(get->body.size()));
  EXPECT_EQ(head->header("content-type"), "application/json");
  EXPECT_NE(get->body.find("\"port\":" + std::to_string(b.port)), std::string::npos);
  // Nothing follows the HEAD reply: the next reply starts cleanly.
  ASSERT_TRUE(c.send("GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto missing = c.read_response();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->header("access-control-allow-origin"), "<none>");
}

// Small notes are answered on the connection's thread from memory and the
// rest streamed from the file in pieces: the wire carries the same reply
// either way.
TEST(BridgeServer, DocumentGetsAreTheSameOnEitherSideOfTheQuickReadLimit) {
  ServedBridge b;
  struct Case {
    std::string name;
    std::size_t bytes;
  };
  std::vector<std::pair<std::string, std::string>> notes;  // token, content
  // The sizes sit on the limit and one byte past it, with an empty note and one of five times the
  // limit at the ends.
  for (const auto& [name, bytes] :
       {Case{"empty.md", 0}, Case{"at.md", kQuickReadBytes}, Case{"over.md", kQuickReadBytes + 1},
        Case{"large.md", 5 * kQuickReadBytes}}) {
    // Carries a quote, a backslash, a tab, a control character and characters of two and three
    // bytes, so escaping is exercised throughout the note and wherever the streamed pieces happen
    // to meet.
    const std::string line = "line \"q\" \\ tab\t\x01\u00e9\u20ac\n";
    std::string content;
    while (content.size() + line.size() <= bytes) content += line;
    // Only whole lines are added above and the rest is filled with 'x', so no multi-byte character
    // is cut. A line is 22 bytes: a size of 100 would give four lines (88 bytes) and 12 fillers.
    content.resize(bytes, 'x');
    notes.emplace_back(b.fixture.register_file(name, content), content);
  }
  // Registered by another process: this one must re-read the store.
  auto elsewhere = open_document_registry(b.fixture.dir / "data" / "document_registry.json");
  lirn::test::write_file(b.fixture.dir / "other.md", "from the other side");
  auto other = register_document(elsewhere, (b.fixture.dir / "other.md").string(), std::nullopt);
  ASSERT_TRUE(other);
  notes.emplace_back(other->token, "from the other side");
  // A deleted note, a large one that is not UTF-8 and an unknown token
  // answer with their errors.
  const std::string gone = b.fixture.register_file("gone.md", "bye");
  std::filesystem::remove(b.fixture.dir / "gone.md");
  // The one bad byte comes last, after three times the quick-read limit, and the reply must still
  // have an error status. The whole note therefore has to be checked before the reply's head is
  // sent.
  const std::string binary =
      b.fixture.register_file("binary.md", std::string(3 * kQuickReadBytes, 'b') + "\xff");

  WireConnection c(b.port);
  ASSERT_TRUE(c.connected());
  std::vector<std::string> targets;
  for (const auto& [token, content] : notes) targets.push_back("/api/docs/" + token);
  // Index of the first target that must fail; the loop below tells good from bad by position
  // alone, so the failing targets have to be added after this.
  const std::size_t errors = targets.size();
  targets.push_back("/api/docs/" + gone);
  targets.push_back("/api/docs/" + binary);
  targets.push_back("/api/docs/AAAAAAAAAAAAAAAAAAAAAA");
  for (const auto& target : targets) {
    for (bool head : {false, true}) {
      SCOPED_TRACE(target + (head ? " HEAD" : " GET"));
      ASSERT_TRUE(
          c.send((head ? "HEAD " : "GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
      auto wire = c.read_response(head);
      ASSERT_TRUE(wire);
      // The GET answer is the reference for HEAD too, so a HEAD reply must carry the same status,
      // fields and length as the GET and differ only in having no body.
      const Response expected = b.fixture.get(target);
      // The index comes from the address of the element, which works only because the loop
      // variable is a reference into targets; a copy would give a meaningless difference.
      if (&target - targets.data() < static_cast<std::ptrdiff_t>(errors)) {
        EXPECT_EQ(wire->status, 200);
      } else {
        EXPECT_GE(wire->status, 400);
      }
      EXPECT_EQ(wire->status, static_cast<int>(expected.result_int()));
      if (!head) {
        EXPECT_EQ(wire->body, expected.body());
      }
      EXPECT_EQ(wire->header("content-length"), std::to_string(expected.body().size()));
      for (const auto& field : expected) {
        std::string name(field.name_string());
        // The wire reply is looked up by lower-case names. The cast to unsigned char is needed
        // because tolower is undefined for negative char values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(wire->header(name), std::string(field.value())) << name;
      }
    }
  }
  // Comparing the two replies would miss a fault they share, so each note is also read through the
  // fixture's registry and held against the text it was made from, including the one registered
  // from elsewhere.
  for (const auto& [token, content] : notes) {
    auto state = read_document(b.fixture.state.registry, token);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->content, content);
  }
}

// A note changed while its reply goes out: replaced by a rename, the reply
// finishes with the note as it was read; written in place, it ends short of
// its length. No reply completes with a hash its bytes do not have, whether
// the note was written just now or has been left alone for a while.
TEST(BridgeServer, ANoteChangedWhileItIsSentNeverGivesAMismatchedReply) {
  ServedBridge b;
  // At 16 MiB the note is far larger than the client's 4096-byte receive buffer, so most of the
  // reply is still to be sent when the file changes.
  const std::string was(16 << 20, 'a');
  for (bool settled : {false, true}) {
    // Both notes are registered afresh in each pass, since the pass before left them filled with
    // 'b'.
    const std::string renamed = b.fixture.register_file("renamed.md", was);
    const std::string written = b.fixture.register_file("written.md", was);
    // Past the age after which a file's times alone show that it changed.
    if (settled)
      std::this_thread::sleep_for(std::chrono::nanoseconds(FileHashCache::kSettledNs) + 500ms);
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(settled ? "settled, " : "fresh, ") +
                   (in_place ? "written in place" : "replaced by a rename"));
      const std::string name = in_place ? "written.md" : "renamed.md";
      WireConnection c(b.port, false, 10000, 4096);
      ASSERT_TRUE(c.send("GET /api/docs/" + (in_place ? written : renamed) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
      // The head is out, the body held back by the small receive buffer.
      char first[512];
      // Takes at most 512 bytes, just enough to know that the reply has begun. They are kept and
      // put back in front of the rest later.
      const ssize_t got = ::recv(c.fd(), first, sizeof first, 0);
      ASSERT_GT(got, 0);
      const auto path = b.fixture.dir / name;
      if (in_place) {
        // Opening for both input and output keeps the file from being truncated, so the same file
        // is overwritten at the same length and its size gives no hint of the change. The stream
        // closes at the end of this block, which flushes the new bytes before the client reads on.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file << std::string(was.size(), 'b');
      } else {
        // The new text is written beside the note and moved over it. A descriptor already open on
        // the old file still reads the old bytes after the rename.
        lirn::test::write_file(b.fixture.dir / "next.md", std::string(was.size(), 'b'));
        std::filesystem::rename(b.fixture.dir / "next.md", path);
      }
      const std::string reply = std::string(first, static_cast<std::size_t>(got)) + c.read_to_end();
      const auto head_end = reply.find("\r\n\r\n");
      ASSERT_NE(head_end, std::string::npos);
      std::string head = reply.substr(0, head_end);
      for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const auto length_at = head.find("content-length: ");
      ASSERT_NE(length_at, std::string::npos);
      // 16 is the length of "content-length: ", and stoul stops at the carriage return after the
      // digits.
      const std::size_t length = std::stoul(head.substr(length_at + 16));
      const std::string body = reply.substr(head_end + 4);
      if (in_place) {
        // The head with its length was sent before the change, so ending short is what tells the
        // client that the reply is not complete.
        EXPECT_LT(body.size(), length);
      } else {
        ASSERT_EQ(body.size(), length);
        // A run of 'a' needs no escaping, so the note appears in the JSON as it is, followed by
        // the hash of the old text.
        EXPECT_NE(
            body.find("\"content\":\"" + was + "\",\"hash\":\"" + crypto::sha256_hex(was) + "\""),
            std::string::npos);
      }
    }
  }
}

// The helper runs a single I/O thread: a stalled client and a reply made on
// the blocking pool must not hold up the other connections.
TEST(BridgeServer, OneIoThreadServesEveryConnectionWhileOneStalls) {
  ServedBridge b({}, 1);
  const std::string token =
      b.fixture.register_file("large.md", std::string(5 * kQuickReadBytes, 'x'));
  const std::string target = "/api/docs/" + token;

  WireConnection stalled(b.port);
  // The blank line that ends the headers is left out, so the server has to keep waiting for more
  // on this connection.
  ASSERT_TRUE(stalled.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(wait_until_server_read(stalled));

  WireConnection c(b.port);
  ASSERT_TRUE(c.connected());
  // The large note between two small requests takes the connection through the blocking pool and
  // back, and the single I/O thread must go on serving it afterwards.
  for (const std::string& path : {std::string("/health"), target, std::string("/health")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto reply = c.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    if (path == target) {
      EXPECT_EQ(reply->body, b.fixture.get(target).body());
    }
  }

  // The missing blank line completes the request; the stalled client is still answered, so its
  // wait cost nobody else and did not lose its own place.
  ASSERT_TRUE(stalled.send("\r\n"));
  auto late = stalled.read_response();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);

  b.sender.set(true);
  EXPECT_TRUE(c.closed_by_peer());
  EXPECT_TRUE(b.tracker->wait_idle(5s));
}

// Each part uses its own connection and expects the refusal without ever sending a complete body.
TEST(BridgeServer, BodyLimitsAreEnforcedFromTheWire) {
  ServedBridge b;
  const std::string json = "Content-Type: application/json\r\n";
  // Refused from the declared length alone, before any body byte is sent.
  WireConnection declared(b.port);
  // 2097153 is 2 MiB plus one byte.
  declared.send("POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
                "Content-Length: 2097153\r\n\r\n");
  auto r1 = declared.read_response();
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->status, 413);
  EXPECT_EQ(r1->body, "Failed to buffer the request body: length limit exceeded");

  WireConnection document(b.port);
  // 268435457 is 256 MiB plus one byte. The token is not a registered one, yet the answer is 413,
  // so the length is judged before the document is looked up.
  document.send("PUT /api/docs/t HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
                "Content-Length: 268435457\r\n\r\n");
  auto r2 = document.read_response();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->status, 413);

  // A chunked body is counted as it arrives.
  const std::string token = b.fixture.register_file("doc.md", "# doc");
  WireConnection chunked(b.port);
  chunked.send("POST /api/docs/" + token + "/wikilink HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
               "Transfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(1 << 20, 'x');
  // Hex 100000 is 1 MiB, so three chunks come to 3 MiB. The closing zero chunk is never sent, and
  // the server may answer and close early, which is why a failed send ends the loop instead of the
  // test.
  for (int i = 0; i < 3; ++i) {
    if (!chunked.send("100000\r\n" + chunk + "\r\n")) break;
  }
  auto r3 = chunked.read_response();
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->status, 413);

  // The wrong content type is refused before the body is asked for.
  WireConnection typed(b.port);
  typed.send(
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
      "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // The first reply read must be the 415 itself; an interim 100 here would mean that the server
  // had invited the body.
  auto r4 = typed.read_response();
  ASSERT_TRUE(r4);
  EXPECT_EQ(r4->status, 415);
}

TEST(BridgeServer, ExpectContinueAndChunkedBodiesReachTheHandler) {
  ServedBridge b;
  // The wrong secret is deliberate: a 403 can only come after the body has been received and
  // parsed, so it shows that the handler saw it.
  const std::string body = R"({"registrationSecret":"wrong","path":"/x.md"})";
  WireConnection c(b.port);
  c.send(
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  auto interim = c.read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  c.send(body);
  auto final_reply = c.read_response();
  ASSERT_TRUE(final_reply);
  EXPECT_EQ(final_reply->status, 403);

  WireConnection chunked(b.port);
  // The one chunk holds five bytes, the start of an object, and the zero chunk ends the body
  // properly. The 400 is then about the JSON and not about the framing.
  chunked.send(
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"reg\r\n0\r\n\r\n");
  auto reply = chunked.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);  // the reassembled body is cut JSON
}

TEST(BridgeServer, ShutdownLetsASlowPutFinishAndClosesIdleConnections) {
  ServedBridge b;
  std::string token = b.fixture.register_file("doc.md", "old");
  auto state = read_document(b.fixture.state.registry, token);
  ASSERT_TRUE(state);
  // The hash and mtime are those of the note as it stands, so the save is not turned away as a
  // conflict once the rest of the body arrives.
  const std::string body = R"({"content":"new","expectedHash":")" + state->hash +
                           R"(","expectedMtime":)" +
                           std::to_string(static_cast<std::uint64_t>(state->mtime)) + "}";

  WireConnection idle(b.port);
  idle.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(idle.read_response());

  WireConnection slow(b.port);
  // The full length is declared but only the first ten bytes are sent, which leaves the request in
  // progress.
  slow.send("PUT /api/docs/" + token +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10));
  // The stop must come after the server has begun this request; otherwise the connection could be
  // taken for an idle one and closed.
  ASSERT_TRUE(wait_until_server_read(slow));

  b.sender.set(true);
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(refuses_connections(b.port));
  // The slow PUT is the one task left: the idle connection has gone and the listener no longer
  // accepts.
  EXPECT_EQ(b.tracker->running(), 1u);

  slow.send(body.substr(10));
  auto reply = slow.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  // The client did not ask for this; the server announces that it will not take another request on
  // the connection.
  EXPECT_EQ(reply->header("connection"), "close");
  EXPECT_EQ(lirn::test::read_file(b.fixture.dir / "doc.md"), "new");
  EXPECT_TRUE(slow.closed_by_peer());
  EXPECT_TRUE(b.tracker->wait_idle(5s));
}

TEST(BridgeServer, AStalledClientIsDroppedAndCannotHoldTheDrain) {
  ServerLimits limits;
  // Shorter than the five seconds allowed for the drain below, so a client that never completes
  // its headers can delay it by about a second at most.
  limits.header_timeout = 1s;
  ServedBridge b(limits);
  WireConnection stalled(b.port);
  stalled.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // never finishes its headers
  ASSERT_TRUE(wait_until_server_read(stalled));
  b.sender.set(true);
  EXPECT_TRUE(b.tracker->wait_idle(5s));
  EXPECT_TRUE(stalled.closed_by_peer());
}

TEST(BridgeServer, AtCapacityAnIdleKeepAliveConnectionGivesUpItsSlot) {
  ServerLimits limits;
  limits.max_connections = 1;
  ServedBridge b(limits);
  WireConnection first(b.port);
  first.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(first.read_response());
  // With one slot, held by a connection that is between requests, this exchange can succeed only
  // if the server closes that one.
  auto second = http_exchange(b.port, "GET", "/health");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_TRUE(first.closed_by_peer());
}

TEST(BridgeServer, AtCapacityANewcomerWaitsForARequestInProgress) {
  ServerLimits limits;
  limits.max_connections = 1;
  ServedBridge b(limits);
  const std::string body = R"({"registrationSecret":"wrong","path":"/x.md"})";
  WireConnection busy(b.port);
  busy.send(
      "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5));
  ASSERT_TRUE(wait_until_server_read(busy));
  // The short read time-out of 200 ms lets the check below give up quickly while the slot is
  // taken.
  WireConnection second(b.port, false, 200);
  second.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_FALSE(second.read_response());  // the body in progress keeps its slot
  busy.send(body.substr(5));
  auto done = busy.read_response();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 403);
  std::optional<lirn::bridge::test::WireResponse> reply;
  // The request was sent once and is only waited for here: up to 20 reads of 200 ms, about four
  // seconds, while the finished connection gives up its slot.
  for (int i = 0; i < 20 && !reply; ++i) reply = second.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// The value matters, not the mere act of setting it: false is no stop, while destroying the sender
// counts as one.
TEST(BridgeServer, SettingFalseKeepsServingAndDroppingTheSenderStops) {
  ServedBridge b;
  b.sender.set(false);
  auto reply = http_exchange(b.port, "GET", "/health");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  b.sender.reset();
  EXPECT_TRUE(refuses_connections(b.port));
  EXPECT_TRUE(b.tracker->wait_idle(5s));
}

TEST(BridgeServer, AStopBeforeTheTaskStartsStillCounts) {
  BridgeFixture fixture;
  StandaloneRuntime runtime;
  auto tracker = std::make_shared<TaskTracker>();
  std::uint16_t port = 0;
  int fd = listen_ephemeral(port);
  ShutdownSender sender;
  auto receiver = sender.subscribe();
  // The stop is set after subscribing but before the task runs, so the task must look at the
  // current value and not just wait for a change.
  sender.set(true);
  bridge_server_task(runtime.executors(), fixture.state, fd, receiver, tracker);
  // The listening socket was opened here and handed over, so connections are refused only once the
  // task has closed it.
  EXPECT_TRUE(refuses_connections(port));
  EXPECT_TRUE(tracker->wait_idle(5s));
}

TEST(BridgeServer, ABadListenerIsLoggedAndServesNothing) {
  BridgeFixture fixture;
  StandaloneRuntime runtime;
  ShutdownSender sender;
  // The capture has to surround the call, and the log is read as soon as the call returns, so the
  // failure must be reported before then.
  testing::internal::CaptureStderr();
  bridge_server_task(runtime.executors(), fixture.state, -1, sender.subscribe());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("[lirn] bridge server failed: ")) << log;
}

}  // namespace
}  // namespace lirn::bridge::http::test
