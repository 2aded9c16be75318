/*
 * Checks how one bridge reply is passed to the client and where it must stop. parse_reply_head
 * decides from the status, the request method and the headers how the body ends, and ChunkedBody
 * finds the end of a chunked body piece by piece. relay_bridge_reply is then run between two
 * in-memory streams, with the reply cut into reads by split so that boundaries fall in awkward
 * places. The client stream records the bytes written, its largest write and whether it was
 * aborted, and the tests judge the relay by these.
 */
#include "bin/lirn-local-proxy/lib/relay.h"

#include <gtest/gtest.h>

#include <string>

#include "bin/lirn-local-proxy/lib/reply.h"
#include "memory_stream.h"

namespace lirn::local_proxy {
namespace {

// The reply in reads of `size` bytes.
std::deque<std::string> split(const std::string& reply, std::size_t size) {
  std::deque<std::string> reads;
  // The last read may be shorter: 10 bytes in reads of 7 give 7 and 3. An empty reply gives no
  // reads. The size must be above 0, or the loop never ends.
  for (std::size_t at = 0; at < reply.size(); at += size) reads.push_back(reply.substr(at, size));
  return reads;
}

// The blocks come without the blank line that closes a head. HEAD, 204 and 304 mean no body even
// beside a Content-Length. A repeated length is accepted only if the values agree.
TEST(ReplyHead, TellsHowTheBodyEnds) {
  const struct {
    std::string block;
    std::string method;
    ReplyBody body;
    // Zero in each row that is not ReplyBody::length, even where the head names a length.
    std::uint64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12", "GET", ReplyBody::length, 12},
      {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\nContent-Length: 12", "GET", ReplyBody::length, 12},
      {"HTTP/1.1 200\r\nTransfer-Encoding: gzip, Chunked", "GET", ReplyBody::chunked, 0},
      // The transfer coding decides over a length.
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked", "GET",
       ReplyBody::chunked, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip", "GET", ReplyBody::until_close, 0},
      {"HTTP/1.0 200 OK", "GET", ReplyBody::until_close, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12", "HEAD", ReplyBody::none, 0},
      {"HTTP/1.1 204 No Content", "DELETE", ReplyBody::none, 0},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 9", "GET", ReplyBody::none, 0},
      {"HTTP/1.1 100 Continue", "PUT", ReplyBody::none, 0},
      {"HTTP/1.1 101 Switching Protocols", "GET", ReplyBody::until_close, 0},
  };
  for (const auto& c : cases) {
    const auto head = parse_reply_head(c.block, c.method);
    ASSERT_TRUE(head.has_value()) << c.block;
    EXPECT_EQ(head->body, c.body) << c.block;
    EXPECT_EQ(head->content_length, c.length) << c.block;
  }
  // The status needs three digits, may not start with 0 and must be set off by a space. The twenty
  // nines exceed 64 bits, so the length must be refused, not wrapped.
  for (const std::string bad :
       {"HTTP/2 200 OK", "http/1.1 200 OK", "HTTP/1.1 20 OK", "HTTP/1.1 200OK", "HTTP/1.1 099 x",
        "HTTP/1.1 200 OK\r\nno colon", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5",
        "HTTP/1.1 200 OK\r\nContent-Length: +5",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6"}) {
    EXPECT_FALSE(parse_reply_head(bad, "GET").has_value()) << bad;
  }
}

TEST(ChunkedBody, EndsAfterTheLastChunkAndItsTrailers) {
  // Sizes are hexadecimal: 1A announces the 26 x's. The part after the semicolon is skipped.
  const std::string body =
      "5;name=value\r\nhello\r\n1A\r\n" + std::string(26, 'x') + "\r\n0\r\nX-Check: 1\r\n\r\n";
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, body.size()}) {
    ChunkedBody chunks;
    std::size_t used = 0;
    // feed returns how many bytes belong to the body. The body has 70 bytes, so with reads of 3
    // the 24th read holds its last byte and "NE", and feed must return 1 there.
    for (const auto& piece : split(body + "NEXT", size)) {
      auto n = chunks.feed(piece);
      ASSERT_TRUE(n.has_value()) << n.error();
      used += *n;
      if (chunks.done()) break;
    }
    EXPECT_TRUE(chunks.done()) << size;
    EXPECT_EQ(used, body.size()) << size;
  }
  // A bare line feed does not end a size line, and chunk data must be followed by CR LF.
  for (const std::string bad :
       {"x\r\n", "5\nhello\r\n", "5\r\nhelloXY", "5 x\r\n", "11111111111111111\r\n", ";\r\n"}) {
    ChunkedBody chunks;
    EXPECT_FALSE(chunks.feed(bad).has_value()) << bad;
  }
  // Trailers are capped too, so a bridge cannot keep the relay waiting on an endless one.
  ChunkedBody long_trailer;
  EXPECT_FALSE(long_trailer.feed("0\r\n" + std::string(kMaxReplyHeadBytes + 1, 't')).has_value());
}

TEST(RelayBridgeReply, PassesCompleteRepliesUnchangedAndStopsAtTheirEnd) {
  const std::string big(300 << 10, 'b');
  const struct {
    std::string name;
    std::string method;
    std::string reply;  // what the client gets
    std::string after;  // what the bridge sends after it, never relayed
  } cases[] = {
      {"length", "GET", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", "junk"},
      {"large length", "GET",
       "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(big.size()) + "\r\n\r\n" + big, ""},
      {"chunked", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX: y\r\n\r\n",
       "junk"},
      {"head", "HEAD", "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n", "0123456789"},
      {"no content", "DELETE", "HTTP/1.1 204 No Content\r\n\r\n", "junk"},
      {"interim answer", "PUT",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n{}", "junk"},
      {"until close", "GET", "HTTP/1.0 200 OK\r\n\r\nall of it", ""},
  };
  for (const auto& c : cases) {
    // Single bytes split each line end, while reads of 1 MiB put the reply and the bytes after it
    // in one read, which the relay must cut.
    for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1} << 20}) {
      // The large reply would take over 300,000 single-byte reads.
      if (size == 1 && c.reply.size() > 10000) continue;
      SCOPED_TRACE(c.name + " in reads of " + std::to_string(size));
      test::MemoryStream bridge(split(c.reply + c.after, size));
      auto client = test::MemoryStream::of("");
      const auto relayed = relay_bridge_reply(bridge, client, c.method);
      EXPECT_TRUE(relayed.has_value()) << relayed.error();
      // Compared inside EXPECT_TRUE so that a failure prints 200 bytes, not the whole 300 KiB
      // body.
      EXPECT_TRUE(client.written == c.reply) << client.written.substr(0, 200);
      EXPECT_FALSE(client.aborted);
      // Holds even when one read delivers the whole large body.
      EXPECT_LE(client.largest_write, kRelayPiece);
    }
  }
}

// Once bytes have gone out, a normal close could pass for a complete reply, above all where the
// body runs until close. Aborting tells the client that it was cut.
TEST(RelayBridgeReply, FailsARepliesCutShortAndAbortsTheClientOnceItHasAny) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const struct {
    std::string name;
    std::string reply;
    std::string read_error;  // after the reply's bytes; else the stream ends
    std::string error;
    bool aborted;
  } cases[] = {
      {"short of its length", ok + "content-length: 10\r\n\r\nabc", "",
       "the reply ended before its body was complete", true},
      {"no last chunk", ok + "transfer-encoding: chunked\r\n\r\n3\r\nabc\r\n", "",
       "the reply ended before its body was complete", true},
      {"reset mid-body", ok + "transfer-encoding: chunked\r\n\r\n3\r\nab",
       "Connection reset by peer", "Connection reset by peer", true},
      {"broken chunk", ok + "transfer-encoding: chunked\r\n\r\nzz\r\n", "",
       "the reply's chunked body is malformed", true},
      {"until close, reset", "HTTP/1.0 200 OK\r\n\r\nabc", "Connection reset by peer",
       "Connection reset by peer", true},
      {"ends mid-head", ok + "content-le", "", "the reply ended before its head was complete",
       false},
      {"not HTTP", "SSH-2.0-x\r\n\r\n", "", "the reply's head is malformed", false},
      {"two lengths", ok + "content-length: 1\r\ncontent-length: 2\r\n\r\nab", "",
       "the reply's head is malformed", false},
      {"head too large", ok + "x: " + std::string(kMaxReplyHeadBytes, 'x') + "\r\n\r\n", "",
       "the reply's head is too large", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryStream bridge(split(c.reply, 7), c.read_error);
    auto client = test::MemoryStream::of("");
    const auto relayed = relay_bridge_reply(bridge, client, "GET");
    ASSERT_FALSE(relayed.has_value());
    EXPECT_EQ(relayed.error(), "Could not read Lirn Bridge response: " + c.error);
    EXPECT_EQ(client.aborted, c.aborted);
    // After an abort the client holds a part of the reply, and only the abort itself is checked.
    if (!c.aborted) {
      EXPECT_EQ(client.written, "");
    }
  }
}

}  // namespace
}  // namespace lirn::local_proxy
