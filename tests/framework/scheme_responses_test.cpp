/*
 * Tests the responses for bundled pages and for files on disk. Bundled pages go through
 * serve_app_request, which needs only a context and a path; the tests look at its fallback to
 * other pages and at the policy header. Files on disk go through serve_asset_request, which also
 * depends on an AssetRoots list: a folder has to be allowed there before anything in it can be
 * read. Range headers are parsed against a file size on their own first, then checked again
 * through whole responses.
 */
#include "framework/scheme_responses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture_bundle.h"
#include "support/temp_dir.h"

namespace lirn::framework {
namespace {

std::string header(const SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

// The paths cover each way a page is found: by its exact name, by adding ".html" (about), by a
// folder's index page (guide), and by falling back to the root index.
class AppSchemeTest : public ::testing::Test {
 protected:
  test::FixtureBundle fixture{{
      {"/index.html", "<html>index</html>"},
      {"/about.html", "<html>about</html>"},
      {"/guide/index.html", "<html>guide</html>"},
      {"/assets/app-1.js", "console.log(1)"},
      {"/assets/font.woff2", "wOF2"},
  }};
  std::shared_ptr<const Context> context = *generated_context(fixture.bundle);
};

// "/about" gives about.html and "/guide" gives guide/index.html, while a path with no page of its
// own gets the root index with status 200. The content type follows the file that is served, not
// the path asked for: "/assets/missing.js" comes back as HTML.
TEST_F(AppSchemeTest, PathsFallBackToThePageThatServesThem) {
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  const Case cases[] = {
      {"/", "<html>index</html>", "text/html; charset=utf-8"},
      {"/workspace", "<html>index</html>", "text/html; charset=utf-8"},
      {"/print", "<html>index</html>", "text/html; charset=utf-8"},
      {"/documents/", "<html>index</html>", "text/html; charset=utf-8"},
      {"/assets/missing.js", "<html>index</html>", "text/html; charset=utf-8"},
      {"/about", "<html>about</html>", "text/html; charset=utf-8"},
      {"/guide", "<html>guide</html>", "text/html; charset=utf-8"},
      {"/guide/", "<html>guide</html>", "text/html; charset=utf-8"},
      {"index.html", "<html>index</html>", "text/html; charset=utf-8"},
      {"/assets/app-1.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/assets/font.woff2", "wOF2", "font/woff2"},
  };
  for (const auto& c : cases) {
    auto r = serve_app_request(*context, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
  }
}

TEST_F(AppSchemeTest, PagesCarryThePolicyWithTheirScriptHashes) {
  const std::string base =
      "default-src 'self'; img-src 'self' data: asset: asset://localhost https: http:; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
      "connect-src 'self' lirn: lirn://localhost asset: asset://localhost https: http: ws: wss:";
  // The base policy carries no hashes; they are added per page when a response is made.
  EXPECT_EQ(context->base_csp(), base);

  // "/workspace" has no page of its own, so the policy must carry the hashes of the index page
  // that is served in its place.
  auto index = serve_app_request(*context, "/workspace");
  std::string csp = header(index, "Content-Security-Policy");
  // The separators on both sides are part of the search, so script-src must hold these sources in
  // this order and nothing more.
  EXPECT_NE(csp.find("; script-src 'self' 'sha256-file1=' 'sha256-file2=' 'sha256-inline1='; "),
            std::string::npos)
      << csp;
  // style-src is never touched: a hash there would switch off 'unsafe-inline'.
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_EQ(csp.find("sha256-other="), std::string::npos);  // another page's inline hash

  auto about = serve_app_request(*context, "/about");
  // The inline hash belongs to the index page and must not loosen the policy of another page.
  EXPECT_EQ(header(about, "Content-Security-Policy").find("sha256-inline1"), std::string::npos);
  EXPECT_EQ(header(serve_app_request(*context, "/assets/app-1.js"), "Content-Security-Policy"),
            "<none>");
}

// The fallback ends at the root index. Without one, an unknown path has nothing to serve, while
// files that exist still work.
TEST(AppScheme, WithoutAnIndexPageAMissingPathIsNotFound) {
  test::FixtureBundle fixture{{{"/assets/a.js", "1"}}};
  auto context = *generated_context(fixture.bundle);
  EXPECT_EQ(serve_app_request(*context, "/nothing").status, 404);
  EXPECT_EQ(serve_app_request(*context, "/assets/a.js").status, 200);
}

// Both ends are inclusive and are cut to the file: with size 10, "5-" becomes 5 to 9, "-3" the
// last three bytes 7 to 9, and "-30" the whole 0 to 9. A header that can't be read, or whose
// number overflows, is ignored and the whole file is served. A readable header that leaves no
// usable range is unsatisfiable instead.
TEST(RangeHeader, ReadsRangesAgainstTheFileSize) {
  using K = RangeRequest::Kind;
  struct Case {
    std::string_view header;
    std::uint64_t size;
    K kind;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  };
  const Case cases[] = {
      {"bytes=0-4", 10, K::partial, {{0, 4}}},
      {"bytes=5-", 10, K::partial, {{5, 9}}},
      {"bytes=-3", 10, K::partial, {{7, 9}}},
      {"bytes=-30", 10, K::partial, {{0, 9}}},
      {"bytes=8-100", 10, K::partial, {{8, 9}}},
      {"bytes=0-1, 4-5", 10, K::partial, {{0, 1}, {4, 5}}},
      {"bytes=0-1,20-30", 10, K::partial, {{0, 1}}},  // the unsatisfiable one is dropped
      {"Bytes = 1-1", 10, K::partial, {{1, 1}}},
      {"bytes=10-", 10, K::unsatisfiable, {}},
      {"bytes=10-20", 10, K::unsatisfiable, {}},
      {"bytes=5-2", 10, K::unsatisfiable, {}},  // reversed
      {"bytes=-0", 10, K::unsatisfiable, {}},
      {"bytes=0-", 0, K::unsatisfiable, {}},
      {"items=0-4", 10, K::whole, {}},
      {"bytes=abc", 10, K::whole, {}},
      {"bytes=1-x", 10, K::whole, {}},
      {"bytes=", 10, K::whole, {}},
      {"bytes=99999999999999999999999-", 10, K::whole, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_range_header(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Copied into pairs so that one comparison covers the count, the order and both ends; the
    // whole and unsatisfiable kinds must leave the list empty.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& br : r.ranges) got.emplace_back(br.first, br.last);
    EXPECT_EQ(got, c.ranges) << c.header;
  }
}

class AssetSchemeTest : public ::testing::Test {
 protected:
  // Allows only "notes", so anything else in the temporary directory counts as outside. The files
  // are written first because a folder has to exist before it can be allowed.
  void SetUp() override {
    test::write_file(dir / "notes/image.png", "0123456789");
    // No extension, so the type can only come from the leading JPEG signature bytes. The letter
    // after \xE0 must not be a hex digit, or the escape would take it in.
    test::write_file(dir / "notes/photo", "\xFF\xD8\xFF\xE0rest");
    test::write_file(dir / "notes/a b.txt", "spaced");
    ASSERT_TRUE(roots.allow_directory((dir / "notes").string()));
  }
  // Does no percent-encoding: escapes in the argument reach the server as written, which the
  // decoding tests rely on.
  std::string url_path(const std::string& relative) const {
    return (dir.path() / relative).string();
  }
  // Uses the fixed origin "o" and, by default, no range; tests that care about the origin or the
  // path pattern call serve_asset_request themselves.
  SchemeResponse get(const std::string& path, std::optional<std::string_view> range = {}) const {
    return serve_asset_request(path, range, "o", roots);
  }
  test::ScopedTempDir dir;
  AssetRoots roots;
};

TEST_F(AssetSchemeTest, ServesFilesWithTheirTypeAndTheCallersOrigin) {
  auto r =
      serve_asset_request(url_path("notes/image.png"), std::nullopt, "lirn://localhost", roots);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "0123456789");
  EXPECT_EQ(r.content_type, "image/png");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "lirn://localhost");

  EXPECT_EQ(get(url_path("notes/photo")).content_type, "image/jpeg");
  EXPECT_EQ(get(url_path("notes/a%20b.txt")).body, "spaced");
  // Inside an allowed root a missing file, a missing folder and a folder itself are all 404.
  // Outside the roots the answer is 403, whether or not the file exists.
  EXPECT_EQ(get(url_path("notes/missing.png")).status, 404);
  EXPECT_EQ(get(url_path("notes/gone/missing.png")).status, 404);
  EXPECT_EQ(get(url_path("notes")).status, 404);
}

// Each of these paths would resolve to the readable image.png, so the refusal is caused by the
// parent component itself, in plain or encoded form.
TEST_F(AssetSchemeTest, RefusesParentComponentsAfterDecoding) {
  for (std::string tail : {"notes/../notes/image.png", "notes/%2e%2e/notes/image.png",
                           "notes/%2E%2E/notes/image.png", "notes/.%2e/notes/image.png"}) {
    auto r = get(url_path(tail));
    EXPECT_EQ(r.status, 403) << tail;
    EXPECT_TRUE(r.body.find("0123") == std::string::npos);
  }
  EXPECT_EQ(get("relative/path.png").status, 403);
  // The last argument is a pattern the path must match as well: the file lies in an allowed root
  // and is still refused.
  EXPECT_EQ(
      serve_asset_request(url_path("notes/image.png"), std::nullopt, "o", roots, "/elsewhere/*")
          .status,
      403);
  // "%zz" is not a valid escape, so the request is malformed (400) rather than forbidden.
  EXPECT_EQ(get(url_path("notes/%zz.png")).status, 400);
}

// Only files whose real location lies inside an allowed folder are read.
TEST_F(AssetSchemeTest, ServesOnlyInsideTheAllowedRoots) {
  test::write_file(dir / "secret.png", "outside");
  test::write_file(dir / "notes-private/key.png", "sibling");
  test::write_file(dir / "other/deep/x.png", "other");
  namespace fs = std::filesystem;
  fs::create_symlink(dir / "secret.png", dir / "notes/escape.png");
  // Here the last component is an ordinary file and the link sits in the middle of the path, so
  // checking only the final name would miss it.
  fs::create_symlink(dir / "other", dir / "notes/door");
  fs::create_symlink(dir / "notes/image.png", dir / "notes/alias.png");
  // Opening a FIFO for reading normally waits for a writer. The ASSERT makes sure the pipe exists,
  // otherwise its 404 could simply mean a missing file.
  ASSERT_EQ(::mkfifo((dir / "notes/pipe.png").c_str(), 0600), 0);

  struct Case {
    std::string path;
    int status;
    std::string_view body;
  };
  const Case cases[] = {
      {url_path("secret.png"), 403, ""},
      {url_path("notes-private/key.png"), 403, ""},  // a sibling that starts with the root's name
      {url_path("notes/escape.png"), 403, ""},       // a link out of the root
      {url_path("notes/door/deep/x.png"), 403, ""},  // a linked folder out of the root
      {url_path("notes/%2e%2e/secret.png"), 403, ""},
      {url_path("notes/..%2fsecret.png"), 403, ""},
      {url_path("missing/x.png"), 403, ""},  // nothing there, and not ours to say so
      {"/etc/hostname", 403, ""},
      {url_path("notes/alias.png"), 200, "0123456789"},  // a link that stays inside
      {url_path("notes/pipe.png"), 404, ""},             // never blocks on a FIFO
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.path;
    } else {
      // "outside" is the content of secret.png; an error response must not carry it.
      EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.path;
    }
  }

  // Allowing the parent later opens its files.
  ASSERT_TRUE(roots.allow_directory(dir.path().string()));
  // The same path gave 403 above, so the roots are looked up per request and a folder allowed
  // later takes effect.
  EXPECT_EQ(get(url_path("secret.png")).status, 200);
}

TEST(AssetRoots, AllowsOnlyExistingFoldersInTheirCanonicalForm) {
  test::ScopedTempDir dir;
  test::write_file(dir / "ws/a.md", "# a");
  std::filesystem::create_symlink(dir / "ws", dir / "link");
  AssetRoots roots;
  auto canonical = canonical_path((dir / "ws").string());
  ASSERT_TRUE(canonical);

  // On success the canonical path is returned. The "?" stands in for a failure and can't equal an
  // absolute path, so a refusal shows up as a mismatch.
  EXPECT_EQ(roots.allow_directory((dir / "link").string()).value_or("?"), *canonical);
  EXPECT_EQ(roots.allow_directory((dir / "ws/../ws/").string()).value_or("?"), *canonical);
  // In order: a file, a missing folder, a relative path, an empty one, and one with an embedded
  // null. The explicit length keeps that null; without it the string would end at "/tmp".
  for (std::string bad : {(dir / "ws/a.md").string(), (dir / "missing").string(), std::string("ws"),
                          std::string(""), std::string("/tmp\0x", 7)}) {
    EXPECT_FALSE(roots.allow_directory(bad)) << bad;
  }
  // The link and the dotted path name one folder and give one entry, and the refused paths left
  // nothing behind.
  EXPECT_EQ(roots.roots(), std::vector<std::string>{*canonical});
  EXPECT_TRUE(roots.contains(*canonical + "/a.md"));
  // A root covers only what follows a path separator, so "ws2" is not inside "ws".
  EXPECT_FALSE(roots.contains(*canonical + "2/a.md"));
}

TEST_F(AssetSchemeTest, AnswersByteRanges) {
  auto one = get(url_path("notes/image.png"), "bytes=2-4");
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.body, "234");
  EXPECT_EQ(header(one, "Content-Range"), "bytes 2-4/10");

  auto beyond = get(url_path("notes/image.png"), "bytes=10-");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(header(beyond, "Content-Range"), "bytes */10");
  EXPECT_TRUE(beyond.body.empty());

  auto tail = get(url_path("notes/image.png"), "bytes=8-99");
  EXPECT_EQ(tail.body, "89");

  auto multi = get(url_path("notes/image.png"), "bytes=0-1,8-9");
  EXPECT_EQ(multi.status, 206);
  EXPECT_TRUE(multi.content_type.starts_with("multipart/byteranges; boundary="));
  // The boundary is read back from the response, as the test can't know it in advance. Each part
  // repeats the file's type and its own range, and the closing boundary ends in two extra dashes.
  std::string boundary = multi.content_type.substr(multi.content_type.find('=') + 1);
  EXPECT_EQ(multi.body,
            "--" + boundary +
                "\r\nContent-Type: image/png\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--" +
                boundary +
                "\r\nContent-Type: image/png\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n--" +
                boundary + "--\r\n");
}

}  // namespace
}  // namespace lirn::framework
