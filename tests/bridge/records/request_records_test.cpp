/*
 * Runs literal request bodies, query strings and session file texts through their readers and
 * compares the parsed value or the reported error. Bodies and session files are accepted both as
 * objects, with keys in any order, and as arrays read by position. Body errors are sorted into
 * malformed, where reading the text itself breaks off, and mismatched, where readable JSON has the
 * wrong shape. The tables hold the borderline inputs, so a new rule in a reader usually means a
 * new row here.
 */
#include "bridge/records/request_records.h"

#include <gtest/gtest.h>

#include "bridge/records/session_file.h"

namespace lirn::bridge {
namespace {

using BodyKind = BodyReadError::Kind;

// Pins what counts as the same request. Object keys may come in either order, and an unknown key
// is skipped together with its nested value. An absent or null assetRoot gives no value, while ""
// stays an empty string, so callers can tell the two apart. The array form may leave out its third
// element, and whitespace after the closing brace is allowed.
TEST(RequestBodies, RegisterRequestForms) {
  struct Case {
    std::string body;
    std::optional<std::string> asset_root;
  };
  const std::vector<Case> cases{
      {R"({"registrationSecret":"s","path":"/a.md"})", std::nullopt},
      {R"({"registrationSecret":"s","path":"/a.md","assetRoot":null})", std::nullopt},
      {R"({"registrationSecret":"s","path":"/a.md","assetRoot":""})", ""},
      {R"({"path":"/a.md","title":{"x":[1,{"y":null}]},"registrationSecret":"s"})", std::nullopt},
      {R"(["s","/a.md"])", std::nullopt},
      {R"(["s","/a.md","/r"])", "/r"},
      {"{\"registrationSecret\":\"s\",\"path\":\"/a.md\"} \n", std::nullopt},
  };
  for (const Case& c : cases) {
    // The assertion has to come before the member reads below, because a failed result holds no
    // request to look into. The streamed error text is evaluated only when the assertion fails.
    auto request = read_register_request(c.body);
    ASSERT_TRUE(request) << c.body << ": " << request.error().text;
    EXPECT_EQ(request->registrationSecret, "s");
    EXPECT_EQ(request->path, "/a.md");
    EXPECT_EQ(request->assetRoot, c.asset_root) << c.body;
  }
}

// Each row names the reader, the body, the expected kind and a piece of the message. The kind
// follows the point where reading stops: a missing or duplicate field is mismatched, but a quoted
// or null expectedMtime is malformed, since the number reader finds no digit to begin with.
TEST(RequestBodies, FailureTable) {
  enum Reader { kRegister, kWrite, kWikilink, kRelative };
  struct Case {
    Reader reader;
    std::string body;
    BodyKind kind;
    std::string text;
  };
  // A valid expectedHash spliced into the write bodies, so that expectedMtime is the one member
  // left to cause the failure.
  const std::string hash = R"("expectedHash":"h")";
  // Some rows depend on where the reader gives up. With 1.5 it takes 1 as the integer and then
  // meets the dot, so an object reports a missing comma or brace and an array reports trailing
  // characters. The 39-digit number is 2 to the power 128, one more than an unsigned 128-bit
  // integer can hold.
  const std::vector<Case> cases{
      {kRegister, "{}", BodyKind::mismatched,
       "missing field `registrationSecret` at line 1 column 2"},
      {kRegister, R"({"path":"/a"})", BodyKind::mismatched, "missing field `registrationSecret`"},
      {kRegister, R"(["s"])", BodyKind::mismatched,
       "invalid length 1, expected struct RegisterRequest with 3 elements at line 1 column 5"},
      {kRegister, R"(["s","p","r","x"])", BodyKind::malformed, "trailing characters"},
      {kRegister, R"(["s","p",])", BodyKind::malformed, "trailing comma"},
      {kRegister, "", BodyKind::malformed, "EOF while parsing a value at line 1 column 0"},
      {kRegister, "\xEF\xBB\xBF{}", BodyKind::malformed, "expected value"},
      {kRegister, R"({"registrationSecret":"s","path":"p","registrationSecret":"s"})",
       BodyKind::mismatched, "duplicate field `registrationSecret`"},
      {kRegister, R"({"registrationSecret":"s","path":"p","assetRoot":null,"assetRoot":null})",
       BodyKind::mismatched, "duplicate field `assetRoot`"},
      {kRegister, R"({"registrationSecret":1,"path":"p"})", BodyKind::mismatched,
       "registrationSecret: invalid type: integer `1`, expected a string"},
      {kRegister, R"({"x":[1,2)", BodyKind::malformed, "x: EOF while parsing a list"},
      {kRegister, R"({"registrationSecret":"s","path":"p"} x)", BodyKind::malformed,
       "trailing characters"},
      {kWrite, R"("text")", BodyKind::mismatched, "expected struct WriteRequest"},
      {kWrite, "null", BodyKind::mismatched, "invalid type: null, expected struct WriteRequest"},
      {kWrite, R"({"content":"c",)" + hash + "}", BodyKind::mismatched,
       "missing field `expectedMtime`"},
      {kWrite, R"({"content":"c",)" + hash + R"(,"expectedMtime":"5"})", BodyKind::malformed,
       "expectedMtime: invalid number"},
      {kWrite, R"({"content":"c",)" + hash + R"(,"expectedMtime":-1})", BodyKind::malformed,
       "expectedMtime: number out of range"},
      {kWrite,
       R"({"content":"c",)" + hash + R"(,"expectedMtime":340282366920938463463374607431768211456})",
       BodyKind::malformed, "expectedMtime: number out of range"},
      {kWrite, R"({"content":"c",)" + hash + R"(,"expectedMtime":1.5})", BodyKind::malformed,
       "expected `,` or `}`"},
      {kWrite, R"(["c","h",1.5])", BodyKind::malformed, "trailing characters"},
      {kWrite, R"({"content":"c",)" + hash + R"(,"expectedMtime":null})", BodyKind::malformed,
       "expectedMtime: invalid number"},
      {kWrite, R"({"content":"c","expectedHash":null,"expectedMtime":1})", BodyKind::mismatched,
       "expectedHash: invalid type: null, expected a string"},
      {kWrite, R"([1,"h",2])", BodyKind::mismatched, "[0]: invalid type"},
      {kWikilink, R"({"target":"a","target":"a"})", BodyKind::mismatched,
       "duplicate field `target`"},
      {kWikilink, "[]", BodyKind::mismatched,
       "invalid length 0, expected struct WikilinkRequest with 1 element at"},
      {kRelative, "[]", BodyKind::mismatched,
       "invalid length 0, expected struct RelativeLinkRequest with 1 element at"},
      {kRelative, "true", BodyKind::mismatched, "expected struct RelativeLinkRequest"},
  };
  for (const Case& c : cases) {
    // Gathers the error from whichever reader the row picks, so the checks after the switch are
    // written once. It stays empty when the reader accepts the body, and the assertion below then
    // ends the test.
    std::optional<BodyReadError> error;
    switch (c.reader) {
      case kRegister:
        if (auto r = read_register_request(c.body); !r) error = r.error();
        break;
      case kWrite:
        if (auto r = read_write_request(c.body); !r) error = r.error();
        break;
      case kWikilink:
        if (auto r = read_wikilink_request(c.body); !r) error = r.error();
        break;
      case kRelative:
        if (auto r = read_relative_link_request(c.body); !r) error = r.error();
        break;
    }
    ASSERT_TRUE(error) << c.body;
    EXPECT_EQ(error->kind, c.kind) << c.body << ": " << error->text;
    // An expected text containing a colon must open the message, which pins the member path in
    // front: "expectedMtime: invalid number" fails if the path is lost. A text without a colon,
    // such as "trailing comma", may stand anywhere, so those rows ignore a path before it and a
    // position after it.
    EXPECT_TRUE(error->text.starts_with(c.text) || (c.text.find(':') == std::string::npos &&
                                                    error->text.find(c.text) != std::string::npos))
        << c.body << ": " << error->text;
  }
}

// The largest accepted time is 2 to the power 128 minus 1, which equals all bits set. The last
// body uses 2 to the power 64, the first value that a 64-bit integer would lose.
TEST(RequestBodies, WriteRequestAcceptsFull128BitTimes) {
  auto request = read_write_request(
      R"({"content":"c","expectedHash":"h","expectedMtime":340282366920938463463374607431768211455})");
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(request->expectedMtime, ~u128{0});
  EXPECT_EQ(read_write_request(R"(["c","h",0])")->expectedMtime, 0u);
  EXPECT_TRUE(read_write_request(
      R"({"content":"c","expectedHash":"h","expectedMtime":18446744073709551616})"));
}

// Builds 2097152 opening brackets (2 shifted left by 20) under an unknown key. Skipping an unknown
// value must therefore have a depth limit of its own: a recursive call for every bracket would
// exhaust the stack before the missing end was noticed.
TEST(RequestBodies, DeeplyNestedUnknownValueFailsWithoutCrashing) {
  const std::string body = R"({"x":)" + std::string(2 << 20, '[');
  auto request = read_wikilink_request(body);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().kind, BodyKind::malformed);
}

TEST(RequestQueries, Table) {
  EXPECT_EQ(read_health_query("")->nonce, std::nullopt);
  EXPECT_EQ(read_health_query("nonce=")->nonce, "");
  EXPECT_EQ(read_health_query("other=1")->nonce, std::nullopt);
  EXPECT_EQ(read_health_query("nonce=a+b")->nonce, "a b");
  EXPECT_EQ(read_health_query("nonce=a%20b")->nonce, "a b");
  // Names are percent-decoded before they are compared, so non%63e is nonce, and the empty pairs
  // left by the trailing ampersands are ignored.
  EXPECT_EQ(read_health_query("non%63e=x&&")->nonce, "x");
  // A byte that is not valid UTF-8 does not fail the query; it becomes U+FFFD, the three bytes EF
  // BF BD.
  EXPECT_EQ(read_health_query("nonce=%ff")->nonce, "\xEF\xBF\xBD");
  EXPECT_EQ(read_health_query("nonce=1&nonce=2").error().text, "duplicate field `nonce`");
  EXPECT_EQ(read_asset_query("path=img%2Fa.png")->path, "img/a.png");
  // A name without an equals sign counts as present with an empty value, unlike the empty query
  // below, which reports the field as missing.
  EXPECT_EQ(read_asset_query("path")->path, "");
  EXPECT_EQ(read_asset_query("").error().text, "missing field `path`");
  EXPECT_EQ(read_asset_query("Path=a.png").error().text, "missing field `path`");
}

TEST(SessionFile, Table) {
  struct Case {
    std::string text;
    bool reads;
  };
  // The array order is version, mode, paths, hasOpenTabs: three elements are enough, two or five
  // are not. The mode may be null but hasOpenTabs may not, although both can be left out. The
  // version must be a plain non-negative integer below 4294967296, which is 2 to the power 32, so
  // 1.0 fails as well.
  const std::vector<Case> cases{
      {R"({"version":2,"paths":[]})", true},
      {R"({"paths":["/a"],"x":{"y":[1]},"mode":{"documents":null},"version":1,"hasOpenTabs":true})",
       true},
      {R"({"version":1,"paths":[],"mode":null})", true},
      {R"([1,"workspace",["/a"]])", true},
      {R"([1,null,[],false])", true},
      {"{\"version\":1,\"paths\":[]}\n ", true},
      {R"({"version":1,"paths":[],"hasOpenTabs":null})", false},
      {R"({"version":1,"paths":[],"mode":"Workspace"})", false},
      {R"({"version":1,"paths":[1]})", false},
      {R"({"version":1,"paths":["a",]})", false},
      {R"({"version":1,"paths":null})", false},
      {R"({"version":-1,"paths":[]})", false},
      {R"({"version":1.0,"paths":[]})", false},
      {R"({"version":4294967296,"paths":[]})", false},
      {R"({"paths":[]})", false},
      {R"({"version":1,"paths":[],"paths":[]})", false},
      {R"([1])", false},
      {R"([1,null])", false},
      {R"([1,null,[],false,1])", false},
      {R"({"version":1,"paths":[]} x)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto file = parse_session_file(c.text);
    EXPECT_EQ(file.has_value(), c.reads) << c.text << ": " << (file ? "" : file.error());
  }
  // Checks the values behind a successful read: a mode written as an object with a null member
  // selects the same enumerator its key names, and an absent hasOpenTabs becomes false.
  auto full = parse_session_file(R"({"paths":["/a","/b"],"mode":{"documents":null},"version":2})");
  EXPECT_EQ(full->mode, SessionMode::documents);
  EXPECT_EQ(full->paths.size(), 2u);
  EXPECT_FALSE(full->hasOpenTabs);
}

}  // namespace
}  // namespace lirn::bridge
