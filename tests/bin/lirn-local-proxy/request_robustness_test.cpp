/*
 * Feeds damaged requests to read_proxy_request and checks that it returns either a well-formed
 * request or a non-empty error. Each seed is cut at every length and then edited at random 400
 * times, and check_reader splits the bytes into small reads. One generator with a fixed seed
 * drives edits, splits and read failures, so a failing run can be repeated, but an added or
 * removed draw changes all later cases.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bin/lirn-local-proxy/lib/request.h"
#include "memory_stream.h"

namespace lirn::local_proxy {
namespace {

const std::vector<std::string> kSeeds = {
    "GET /d/abc?x=1 HTTP/1.1\r\nHost: lirn.localhost:8443\r\nCookie: a=b\r\n\r\n",
    "POST /api/docs/t HTTP/1.1\r\nHost: lirn.localhost\r\nContent-Length: 5\r\ncontent-length: "
    "+3\r\n\r\nabcdef",
    "GET /__lirn/local-proxy/health HTTP/1.0\r\nx-lirn-proxy-health-challenge: n\r\n\r\n",
    "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
    "GET  /  HTTP/1.1\r\nX:\xc2\xa0v\xc2\xa0\r\n: empty\r\n\r\n",
};

// Whatever the bytes and however they are split, the reader ends with a
// request that keeps its own invariants or with one of its texts.
void check_reader(const std::string& bytes, std::mt19937& rng) {
  std::deque<std::string> chunks;
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Takes 1 to 7 bytes but no more than are left, so the loop always moves on.
    const std::size_t n = std::min<std::size_t>(bytes.size() - pos, 1 + rng() % 7);
    chunks.push_back(bytes.substr(pos, n));
    pos += n;
  }
  // About half of the streams end in a read error, the others in a plain end.
  test::MemoryStream stream(std::move(chunks), rng() % 2 ? "timed out" : "");
  const auto request = read_proxy_request(stream);
  if (!request) {
    EXPECT_FALSE(request.error().empty());
    return;
  }
  EXPECT_FALSE(request->method.empty());
  EXPECT_FALSE(request->target.empty());
  EXPECT_FALSE(request->version.empty());
  EXPECT_LE(request->body.size(), kMaxBodyBytes);
  for (const auto& [name, value] : request->headers) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
  }
  // The body must be one unbroken run of the input. An empty body passes trivially.
  EXPECT_NE(bytes.find(request->body), std::string::npos);
}

TEST(RequestReaderRobustness, SurvivesTruncatedAndGarbledRequests) {
  std::mt19937 rng(20261215);
  for (const auto& seed : kSeeds) {
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) check_reader(seed.substr(0, cut), rng);
    for (int round = 0; round < 400; ++round) {
      std::string bytes = seed;
      const int edits = 1 + static_cast<int>(rng() % 4);
      // An erase can empty the string, and a remainder by zero would be undefined, so editing
      // stops then.
      for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 4) {
          case 0:
            bytes[at] = static_cast<char>(rng());
            break;
          case 1:
            bytes.erase(at, 1 + rng() % 3);
            break;
          case 2:
            // Indexing the literal keeps its zero byte among the eight choices.
            bytes.insert(at, std::string(1, "\r\n: \x00\xff+9"[rng() % 8]));
            break;
          case 3:
            bytes.insert(at, bytes.substr(at, rng() % 16));
            break;
        }
      }
      check_reader(bytes, rng);
    }
  }
}

}  // namespace
}  // namespace lirn::local_proxy
