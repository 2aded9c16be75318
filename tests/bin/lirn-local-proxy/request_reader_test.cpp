/*
 * Checks the request side of the proxy: reading a head and body from a stream, testing the Host
 * value and writing an answer. Most reader tests put a whole request into one MemoryStream through
 * read_bytes, while others choose the read sizes, make a read fail or hand only a head to
 * parse_request_head. Accepted requests are compared field by field and refused ones by their
 * exact error text. Each test builds its own streams, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "bin/lirn-local-proxy/lib/request.h"
#include "common/document_body_limit.h"
#include "memory_stream.h"

namespace lirn::local_proxy {
namespace {

using test::MemoryStream;

// The stream is gone when this returns, so the request must own its strings and not point into the
// stream.
std::expected<ProxyRequest, std::string> read_bytes(std::string bytes) {
  MemoryStream stream = MemoryStream::of(std::move(bytes));
  return read_proxy_request(stream);
}

// The whole text is compared, so a reworded message in the reader breaks these cases.
struct RefusedCase {
  std::string raw;
  std::string error;
};

TEST(RequestReader, RefusesMalformedRequestsWithTheirTexts) {
  // Two lengths show the order of the checks: 18446744073709551616 is 2^64 and does not fit, so it
  // is invalid, while one less parses and is then too large. The size is refused from the head
  // alone, with no body byte sent. Any transfer coding is refused, identity included. A lone CR or
  // LF inside a value makes the header malformed instead of starting a new line.
  const RefusedCase cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n", "Lirn local proxy request ended before headers completed."},
      {"", "Lirn local proxy request ended before headers completed."},
      {"GET /\xff HTTP/1.1\r\n\r\n", "Lirn local proxy request headers must be UTF-8."},
      {"GET /\xc0\xaf HTTP/1.1\r\n\r\n", "Lirn local proxy request headers must be UTF-8."},
      {"\r\n\r\n", "Lirn local proxy request method is missing."},
      {"   \r\n\r\n", "Lirn local proxy request method is missing."},
      {"GET\r\n\r\n", "Lirn local proxy request target is missing."},
      {"GET /\r\nHost: a\r\n\r\n", "Lirn local proxy request version is missing."},
      {"GET / HTTP/1.1 extra\r\n\r\n", "Lirn local proxy request line has too many fields."},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "Lirn local proxy request has a malformed header."},
      {"GET / HTTP/1.1\r\nX-A: one\ntwo\r\n\r\n",
       "Lirn local proxy request has a malformed header."},
      {"GET / HTTP/1.1\r\nX-A: one\rtwo\r\n\r\n",
       "Lirn local proxy request has a malformed header."},
      {"GET / HTTP/1.1\r\n: value\r\n\r\n", "Lirn local proxy request has an empty header name."},
      {"GET / HTTP/1.1\r\n \t: value\r\n\r\n",
       "Lirn local proxy request has an empty header name."},
      {"POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello",
       "Lirn local proxy request has invalid Content-Length."},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "Lirn local proxy request has invalid Content-Length."},
      {"POST / HTTP/1.1\r\ncontent-length: \r\n\r\n",
       "Lirn local proxy request has invalid Content-Length."},
      {"POST / HTTP/1.1\r\nContent-Length: ++1\r\n\r\n",
       "Lirn local proxy request has invalid Content-Length."},
      {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
       "Lirn local proxy request has invalid Content-Length."},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n",
       "Lirn local proxy does not accept transfer-encoded requests."},
      {"POST / HTTP/1.1\r\ntransfer-ENCODING: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "Lirn local proxy does not accept transfer-encoded requests."},
      {"POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
       "Lirn local proxy request body is too large."},
      {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n",
       "Lirn local proxy request body is too large."},
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
       "Lirn local proxy request ended before body completed."},
  };
  for (const auto& c : cases) {
    const auto result = read_bytes(c.raw);
    // Stops here on success, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.raw;
    EXPECT_EQ(result.error(), c.error) << c.raw;
  }
}

TEST(RequestReader, ReadsFieldsHeadersAndExactlyTheDeclaredBody) {
  // Runs of spaces between the request line's fields count as one. Of the two lengths the last one
  // counts, so the body takes 5 bytes, "hello", and leaves the rest. Values lose their outer
  // blanks, including the no-break space written as the bytes C2 A0.
  const auto request = read_bytes(
      "POST  /d/abc?x=1  HTTP/1.0\r\n"
      "Host:  lirn.localhost \r\n"
      "X-Empty:\r\n"
      "Cookie: a=b\r\n"
      "Content-Length: 3\r\n"
      "content-length: +5\r\n"
      "X-Nbsp:\xc2\xa0v\xc2\xa0\r\n"
      "\r\n"
      "helloEXTRA BYTES");
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->target, "/d/abc?x=1");
  EXPECT_EQ(request->version, "HTTP/1.0");
  EXPECT_EQ(request->body, "hello");
  // Order, spelling and duplicates are kept, and values are stored trimmed but otherwise as sent:
  // "+5" keeps its sign.
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "lirn.localhost"}, {"X-Empty", ""},          {"Cookie", "a=b"},
      {"Content-Length", "3"},    {"content-length", "+5"}, {"X-Nbsp", "v"},
  };
  EXPECT_EQ(request->headers, headers);
  // The lookup ignores case and takes the last of several equal names. An absent header gives
  // nullopt, not an empty string.
  EXPECT_EQ(request->last_header("CONTENT-LENGTH"), "+5");
  EXPECT_EQ(request->last_header("missing"), std::nullopt);
}

TEST(RequestReader, AssemblesARequestFromManySmallReads) {
  const std::string raw =
      "POST /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 4\r\n\r\nbody";
  std::deque<std::string> chunks;
  // One byte per read spreads the blank line that ends the head over four reads, so the reader
  // must find it in the collected bytes and not in a single read.
  for (const char c : raw) chunks.emplace_back(1, c);
  MemoryStream stream(std::move(chunks));
  const auto request = read_proxy_request(stream);
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->body, "body");
}

TEST(RequestReader, BodyLimitIsOneMebibyteInclusive) {
  const std::string body(kMaxBodyBytes, 'b');
  // The length is written out while the body follows kMaxBodyBytes, so the test fails if the
  // constant moves from 1048576 in either direction. One byte more is refused in the table of
  // malformed requests.
  const auto request = read_bytes("PUT /d/x HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + body);
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->body.size(), kMaxBodyBytes);
}

// A note the bridge serves can be saved through the proxy: a write of one
// document may carry as much as the bridge takes; every other body keeps
// the small limit.
TEST(RequestReader, ADocumentWriteMayCarryWhatTheBridgeTakes) {
  const std::string too_large = "Lirn local proxy request body is too large.";
  // Only PUT with a single non-empty segment after /api/docs/ gets the larger limit, and a query
  // does not count as part of the path. A deeper path, an empty token or another method falls back
  // to kMaxBodyBytes.
  const struct {
    std::string line;
    std::uint64_t length;
    std::string error;  // empty: accepted
  } cases[] = {
      {"PUT /api/docs/tok HTTP/1.1", kMaxBodyBytes + 1, ""},
      {"PUT /api/docs/tok?v=2 HTTP/1.1", kDocumentBodyLimit, ""},
      {"PUT /api/docs/tok HTTP/1.1", kDocumentBodyLimit + 1, too_large},
      {"PUT /api/docs/tok/status HTTP/1.1", kMaxBodyBytes + 1, too_large},
      {"POST /api/docs/tok/wikilink HTTP/1.1", kMaxBodyBytes + 1, too_large},
      {"PUT /api/docs/ HTTP/1.1", kMaxBodyBytes + 1, too_large},
      {"POST /api/docs/tok HTTP/1.1", kMaxBodyBytes + 1, too_large},
      {"PUT /d/tok HTTP/1.1", kMaxBodyBytes + 1, too_large},
  };
  for (const auto& c : cases) {
    // The limit is decided from the head alone, so these cases need no body of that size.
    const auto head =
        parse_request_head(c.line + "\r\nContent-Length: " + std::to_string(c.length));
    if (c.error.empty()) {
      ASSERT_TRUE(head.has_value()) << c.line << ": " << head.error();
      EXPECT_EQ(head->content_length, c.length) << c.line;
    } else {
      ASSERT_FALSE(head.has_value()) << c.line;
      EXPECT_EQ(head.error(), c.error) << c.line;
    }
  }
  // 3 << 20 is 3145728 bytes, three times the small limit. This takes such a body through the full
  // reader, not just through the head check.
  const std::string body(3 << 20, 'b');
  const auto request =
      read_bytes("PUT /api/docs/tok HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->body, body);
}

TEST(RequestReader, HeaderBlockWithoutTerminatorStopsJustPastTheLimit) {
  // The client would send forever; the reader must give up after about 1 MiB.
  std::deque<std::string> chunks(1000, std::string(kReadChunk, 'a'));
  MemoryStream stream(std::move(chunks));
  const auto request = read_proxy_request(stream);
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error(), "Lirn local proxy request is too large.");
  // After 255 reads the reader holds 1044480 bytes and must go on; one more read crosses the
  // limit. Counting the reads shows that it leaves the other 744 chunks alone.
  EXPECT_EQ(stream.reads, 256);  // 256 * 4096 is the first size past 1048575

  // A large header block that completes within the limit is still read.
  const std::string value(kMaxHeaderBytes - 40, 'v');
  // The rest of the block takes 30 bytes, the closing blank line included, so with a value 40
  // bytes under the limit the block ends 10 bytes below it.
  const auto large = read_bytes("GET /d/x HTTP/1.1\r\nX-Big: " + value + "\r\n\r\n");
  ASSERT_TRUE(large.has_value()) << large.error();
}

TEST(RequestReader, ReadFailuresCarryTheSystemText) {
  // The stream delivers its chunk first and fails on the next read. A failed read must give the
  // system's text and not the message for a request that simply ended.
  MemoryStream in_headers(std::deque<std::string>{"GET / HT"}, "Resource temporarily unavailable");
  auto result = read_proxy_request(in_headers);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Could not read proxy request: Resource temporarily unavailable");

  // Two of nine body bytes arrive before the failure, so the text names the body.
  MemoryStream in_body(std::deque<std::string>{"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nab"},
                       "reset");
  result = read_proxy_request(in_body);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Could not read proxy request body: reset");
}

// Outer blanks and case do not matter, and a host without a port is accepted. A port is compared
// as a number, so "+8443" and "08443" pass, but 65536 does not fit a port and a lone colon or sign
// has no digits. Only the name counts: the loopback address is refused even with the right port.
TEST(HostCheck, AcceptsOnlyTheLocalLinkHostAndTheProxyPort) {
  const struct {
    std::string_view host;
    bool accepted;
  } cases[] = {
      {"lirn.localhost", true},
      {"LIRN.LocalHost", true},
      {"  lirn.localhost\t", true},
      {"lirn.localhost:8443", true},
      {"lirn.localhost:+8443", true},
      {"lirn.localhost:08443", true},
      {"lirn.localhost:8444", false},
      {"lirn.localhost:", false},
      {"lirn.localhost:+", false},
      {"lirn.localhost:65536", false},
      {"lirn.localhost:84 43", false},
      {"user@lirn.localhost", false},
      {"lirn.localhost/x", false},
      {"lirn.localhost.", false},
      {"lirn.localhost.:8443", false},
      {"127.0.0.1:8443", false},
      {"evil", false},
      {"", false},
      {"   ", false},
      {"[::1]:8443", false},
      {"lirn.localhost:8443:8443", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_is_local_proxy(c.host, 8443), c.accepted) << "'" << c.host << "'";
}

TEST(ResponseWriter, WritesFixedHeadersThenTheBodySeparately) {
  // There is nothing to read here; the stream only records what is written.
  MemoryStream stream = MemoryStream::of("");
  ASSERT_TRUE(
      write_http_response(stream, 421, "Misdirected Request", "text/plain", "nope").has_value());
  EXPECT_EQ(stream.written,
            "HTTP/1.1 421 Misdirected Request\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
            "Connection: close\r\n\r\nnope");
  // One write for the head and one for the body.
  EXPECT_EQ(stream.writes, 2);
}

}  // namespace
}  // namespace lirn::local_proxy
