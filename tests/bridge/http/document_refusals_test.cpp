// The document API over real loopback connections: a note the user made
// read-only is never replaced, and a file that holds no UTF-8 text is
// answered as the client's problem with a reason, not as the bridge's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "bridge/bridge_test_client.h"
#include "bridge/http/router.h"
#include "common/json/value.h"
#include "served_bridge.h"

namespace lirn::bridge::http::test {
namespace {

using lirn::bridge::test::http_exchange;
using lirn::bridge::test::WireResponse;

// The body is joined as plain text, so content must need no JSON escaping, and precondition must
// be finished members without braces, such as "expectedHash":"...","expectedMtime":0.
std::optional<WireResponse> put(std::uint16_t port, const std::string& token,
                                const std::string& content, const std::string& precondition) {
  return http_exchange(port, "PUT", "/api/docs/" + token,
                       R"({"content":")" + content + "\"," + precondition + "}",
                       "Content-Type: application/json\r\n");
}

// Counts regular files directly in dir without descending, so the registry that the fixture keeps
// under data/ does not disturb the number.
std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) n += entry.is_regular_file();
  return n;
}

TEST(BridgeDocumentRefusals, APutOverAReadOnlyNoteIsRefusedAndTheNoteKept) {
  ServedBridge b;
  const auto note = b.fixture.dir / "note.md";
  const std::string token = b.fixture.register_file("note.md", "kept");
  // Only the note loses its write permission; its directory stays writable. A replacement by
  // rename would therefore succeed if the bridge did not look at the mode of the note itself.
  ASSERT_EQ(::chmod(note.c_str(), 0444), 0);
  auto read = http_exchange(b.port, "GET", "/api/docs/" + token);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->status, 200);
  auto document = json::parse_value(read->body);
  ASSERT_TRUE(document);
  // Taken from a real read, so hash and mtime match the file and the refusal cannot come from a
  // stale precondition. The same string serves again after the second chmod, because chmod leaves
  // the modification time alone.
  const std::string precondition = R"("expectedHash":")" + *document->find("hash")->if_string() +
                                   R"(","expectedMtime":)" +
                                   std::to_string(*document->find("mtime")->if_u64());
  const std::size_t files = entries_in(b.fixture.dir.path());

  auto refused = put(b.port, token, "mine", precondition);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, R"({"error":"write-denied","message":"registered file is read-only"})");
  EXPECT_EQ(refused->header("content-type"), "application/json");
  EXPECT_EQ(refused->header("x-content-type-options"), "nosniff");
  EXPECT_EQ(lirn::test::read_file(note), "kept");
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and keeps the permission bits for
  // the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(entries_in(b.fixture.dir.path()), files);  // no temporary file left

  // Made writable again, the same precondition goes through.
  ASSERT_EQ(::chmod(note.c_str(), 0644), 0);
  auto written = put(b.port, token, "mine", precondition);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 200) << written->body;
  EXPECT_EQ(lirn::test::read_file(note), "mine");
}

TEST(BridgeDocumentRefusals, AFileThatIsNotUtf8TextIsRefusedOnEveryRoute) {
  ServedBridge b;
  // The explicit length keeps the NUL bytes: built from the pointer alone, the string would end
  // after the first eight bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Past the quick-read limit the read takes another road.
  const std::string large = std::string(2 * kQuickReadBytes, 'a') + "\xc3";
  const std::string not_text =
      R"({"error":"not-text","message":"registered file is not UTF-8 text"})";
  // Well formed but made up: an answer of 422 and not of a conflict shows that the text check
  // comes before the comparison with the file.
  const std::string precondition =
      R"("expectedHash":")" + std::string(64, 'a') + R"(","expectedMtime":0)";
  // Each content breaks UTF-8 in a different place: latin1.md ends in 0xe9, which announces two
  // more bytes, picture.md starts with 0x89, a continuation byte, and large.md is valid up to its
  // last byte, a 0xc3 with nothing after it.
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"latin1.md", "caf\xe9"},
                                    {"picture.md", png},
                                    {"large.md", large}}) {
    SCOPED_TRACE(name);
    const std::string token = b.fixture.register_file(name, bytes);
    ASSERT_FALSE(token.empty());
    // The empty suffix asks for the document itself, the other one for its status; both must give
    // the same answer.
    for (const std::string& suffix : {std::string(), std::string("/status")}) {
      auto r = http_exchange(b.port, "GET", "/api/docs/" + token + suffix);
      ASSERT_TRUE(r) << suffix;
      EXPECT_EQ(r->status, 422) << suffix;
      EXPECT_EQ(r->body, not_text) << suffix;
    }
    auto r = put(b.port, token, "text", precondition);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(r->body, not_text);
    EXPECT_EQ(lirn::test::read_file(b.fixture.dir / name), bytes);
  }
}

}  // namespace
}  // namespace lirn::bridge::http::test
