/*
 * Calls the functions that shape replies directly: the document page and its title, asset paths
 * and types, replies to registry errors, the base address for links and the page for a dead link.
 * Whole bodies are mostly compared, so a change of wording or member order shows. Registry errors
 * run through a general table and through two variants for images and relative links that answer
 * some kinds differently. The link base tests borrow the state of the fixture, with its port and
 * proxy secret.
 */
#include "bridge/http/responses.h"

#include <gtest/gtest.h>

#include "bridge/http/asset_path.h"
#include "bridge/http/link_base.h"
#include "bridge/http/registry_error_reply.h"
#include "fixture.h"

namespace lirn::bridge::http::test {
namespace {

using Kind = DocumentRegistryError::Kind;

TEST(BridgeResponses, DocumentPageEscapesTitleAndReplacesFirstTitleOnly) {
  MemoryAssets assets;
  // The second title shows that only the first one is replaced, and <x> marks the place right
  // behind it where the meta tags go in.
  assets.files["index.html"].bytes = "<html><head><title>Lirn</title><x></head><title>Lirn</title>";

  Response r = document_page_response(assets, "a&b<c>\"d'e");
  // The same text lands in an element and in a quoted attribute, so both kinds of quotes are
  // escaped too. The ampersand has to be handled before or together with the rest: done last, it
  // would turn &lt; into &amp;lt;.
  const std::string title = "Lirn \xE2\x80\x94 a&amp;b&lt;c&gt;&quot;d&#39;e";
  EXPECT_EQ(r.body(), "<html><head><title>" + title +
                          "</title><meta property=\"og:title\" content=\"" + title +
                          "\" /><meta property=\"og:site_name\" content=\"Lirn\" /><x></head>"
                          "<title>Lirn</title>");
  EXPECT_EQ(header(r, "content-type"), "text/html");
  EXPECT_EQ(header(r, "cache-control"), "no-cache, must-revalidate");
  EXPECT_EQ(header(r, "content-security-policy"), kBridgePageCsp);
  // The line above compares the header with the constant itself and would pass with any policy;
  // the length catches an edit that changes its size.
  EXPECT_EQ(kBridgePageCsp.size(), 142u);
  EXPECT_EQ(header(r, "referrer-policy"), "no-referrer");
  EXPECT_EQ(header(r, "x-content-type-options"), "nosniff");
}

TEST(BridgeResponses, DocumentPageLeavesOtherPagesUnchanged) {
  // The title must match to the letter, so a lower-case name or an extra space leaves the page as
  // it is. The third page has the right title but starts with 0xFF, which no UTF-8 text contains,
  // and it too is sent byte for byte.
  for (std::string page : {std::string("<title>lirn</title>"), std::string("<title> Lirn</title>"),
                           std::string("\xFF<title>Lirn</title>")}) {
    MemoryAssets assets;
    assets.files["index.html"] = {page, "text/html"};
    Response r = document_page_response(assets, "x");
    EXPECT_EQ(r.body(), page);
    EXPECT_EQ(header(r, "content-security-policy"), kBridgePageCsp);
  }
  MemoryAssets empty;
  // A missing index page is a failure of the bridge, so it is answered with 500 and not as a page
  // the client failed to find.
  Response missing = document_page_response(empty, "x");
  EXPECT_EQ(missing.result(), Status::internal_server_error);
  EXPECT_EQ(missing.body(),
            R"({"error":"asset-missing","message":"browser document app is unavailable"})");
}

TEST(BridgeResponses, CheckAssetPath) {
  // Empty segments, dot segments, backslashes and colons are refused wherever they stand. The
  // explicit length of 6 keeps the NUL inside the last path; without it the view would end after
  // the a.
  for (std::string_view refused : std::initializer_list<std::string_view>{
           "", "/x", "\\x", "a//b", "a/", "a/./b", "a/../b", "a\\..\\b", "c:x", "a:b", "..", ".",
           "a\\", std::string_view("a\0b.js", 6)}) {
    EXPECT_FALSE(check_asset_path(refused)) << refused;
  }
  // Dots are refused only when they make up a whole segment, so a..b and .hidden pass.
  for (std::string_view accepted : std::initializer_list<std::string_view>{
           "index-abc123.js", "fonts/a/b.woff2", "a..b", ".hidden"}) {
    EXPECT_TRUE(check_asset_path(accepted)) << accepted;
  }
}

TEST(BridgeResponses, ContentTypeByExactLowerCaseExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The ending counts from the last dot of the final segment and its case matters: X.CSS, README
  // and dir.css/file all fall back to application/octet-stream.
  for (const Case& c :
       {Case{"a.css", "text/css"}, Case{"a.js", "text/javascript"},
        Case{"a.mjs", "text/javascript"}, Case{"i.svg", "image/svg+xml"},
        Case{"i.png", "image/png"}, Case{"i.jpg", "image/jpeg"}, Case{"i.jpeg", "image/jpeg"},
        Case{"index.html", "text/html"}, Case{"m.json", "application/json"},
        Case{"i.webp", "image/webp"}, Case{"f.woff", "font/woff"}, Case{"f.woff2", "font/woff2"},
        Case{"X.CSS", "application/octet-stream"}, Case{"README", "application/octet-stream"},
        Case{"dir.css/file", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for_path(c.path), c.type) << c.path;
  }
}

TEST(BridgeResponses, DirectoryAssetsReadFreshAndStayInside) {
  lirn::test::ScopedTempDir dir;
  lirn::test::write_file(dir / "web" / "assets" / "a.js", "one");
  lirn::test::write_file(dir / "secret.txt", "no");
  // The link lies inside the served directory and its target outside. Its path looks ordinary, so
  // only following the link can show that it must be refused.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "web" / "assets" / "link.js");
  DirectoryAssetSource source(dir / "web");
  ASSERT_TRUE(source.get_asset("assets/a.js"));
  EXPECT_EQ(source.get_asset("assets/a.js")->content_type, "text/javascript");
  // Rewritten after the first read: a source that kept the old bytes would still answer "one".
  lirn::test::write_file(dir / "web" / "assets" / "a.js", "two");
  EXPECT_EQ(source.get_asset("assets/a.js")->bytes, "two");
  EXPECT_FALSE(source.get_asset("assets/link.js"));
  EXPECT_FALSE(source.get_asset("assets/../../secret.txt"));
  // A directory exists under this path but is not a file, so it counts as missing.
  EXPECT_FALSE(source.get_asset("assets"));
  EXPECT_FALSE(source.get_asset("assets/missing.js"));
}

TEST(BridgeResponses, RegistryErrorTable) {
  struct Row {
    Kind kind;
    Status status;
    const char* code;
    const char* message;
  };
  // Several kinds share a reply: the first six all answer invalid-path, so the client does not
  // learn which check turned the path down. StaleWrite is tested apart below, because its reply
  // also carries a document.
  const Row rows[] = {
      {Kind::NotAbsolute, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::UnsupportedKind, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::Directory, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::Symlink, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::NotAFile, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::CanonicalizeFailed, Status::bad_request, "invalid-path", "path cannot be registered"},
      {Kind::UnknownToken, Status::not_found, "unknown-token",
       "document token is unknown or expired"},
      {Kind::FileMissing, Status::gone, "file-deleted", "registered file is no longer available"},
      {Kind::ReadFailed, Status::internal_server_error, "read-failed",
       "registered file could not be read"},
      {Kind::NotText, Status::unprocessable_entity, "not-text",
       "registered file is not UTF-8 text"},
      {Kind::WriteFailed, Status::internal_server_error, "write-failed",
       "registered file could not be written"},
      {Kind::WriteDenied, Status::forbidden, "write-denied", "registered file is read-only"},
      {Kind::StatFailed, Status::internal_server_error, "read-failed",
       "registered file could not be read"},
      {Kind::LinkDenied, Status::forbidden, "link-denied", "relative Markdown link is not allowed"},
      {Kind::LinkNotFound, Status::forbidden, "link-denied",
       "relative Markdown link is not allowed"},
      {Kind::AssetDenied, Status::forbidden, "asset-denied", "image request is not allowed"},
      {Kind::AssetNotSupported, Status::forbidden, "asset-denied", "image request is not allowed"},
      {Kind::AssetNotFound, Status::forbidden, "asset-denied", "image request is not allowed"},
  };
  for (const Row& row : rows) {
    // The detail text names a path that must not reach the client; since the whole body is
    // compared, any part of it would fail the test.
    Response r =
        registry_error_reply(DocumentRegistryError{row.kind, "Permission denied /secret", {}});
    EXPECT_EQ(r.result(), row.status) << row.code;
    EXPECT_EQ(r.body(),
              std::string(R"({"error":")") + row.code + R"(","message":")" + row.message + R"("})");
    std::vector<std::string> names;
    for (const auto& field : r) names.emplace_back(field.name_string());
    // The complete list is compared, in order, so an added header fails as well as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{"content-type", "referrer-policy",
                                               "x-content-type-options"}));
  }

  DocumentState current{
      "n.md", "~/n.md", DocumentKind::markdown, "now \"quoted\"", std::string(64, 'a'), 42};
  // A conflict sends the current document along: the quotes in its content are escaped and mtime
  // stays a number.
  Response stale = registry_error_reply(DocumentRegistryError{Kind::StaleWrite, {}, current});
  EXPECT_EQ(stale.result(), Status::conflict);
  EXPECT_EQ(
      stale.body(),
      R"({"error":"stale-write","message":"registered file changed before this write","current":)"
      R"({"displayName":"n.md","displayPath":"~/n.md","kind":"markdown","fileStatus":"ready",)"
      R"("content":"now \"quoted\"","hash":")" +
          std::string(64, 'a') + R"(","mtime":42}})");
}

TEST(BridgeResponses, ImageAndRelativeLinkErrorsDifferFromTheGeneralTable) {
  auto status_of = [](Response r) { return r.result(); };
  // AssetNotFound gives 403 in the general table but 404 here, and ReadFailed, a 500 there, is
  // reported as an image that is unavailable. Kinds such as AssetNotSupported keep their 403.
  EXPECT_EQ(status_of(image_error_response({Kind::AssetNotFound, {}, {}})), Status::not_found);
  EXPECT_EQ(image_error_response({Kind::ReadFailed, {}, {}}).body(),
            R"({"error":"asset-not-found","message":"image is unavailable"})");
  EXPECT_EQ(status_of(image_error_response({Kind::AssetNotSupported, {}, {}})), Status::forbidden);
  EXPECT_EQ(status_of(image_error_response({Kind::UnknownToken, {}, {}})), Status::not_found);
  EXPECT_EQ(relative_link_error_response({Kind::LinkNotFound, {}, {}}).body(),
            R"({"error":"linked-file-not-found","message":"linked Markdown file is unavailable"})");
  // For a link, a failed read is answered with 403 and not with 500; an unknown token stays 404.
  EXPECT_EQ(status_of(relative_link_error_response({Kind::ReadFailed, {}, {}})), Status::forbidden);
  EXPECT_EQ(status_of(relative_link_error_response({Kind::UnknownToken, {}, {}})),
            Status::not_found);
}

TEST(BridgeResponses, PublicBaseUrl) {
  BridgeFixture f;
  const std::string secret(kProxySecret);
  struct Case {
    const char* host;  // nullptr: no Host header
    std::optional<std::string> proxy_secret;
    std::string expected;
  };
  const std::string loopback = "http://127.0.0.1:9898";
  // The Host is used only for the name lirn.localhost, and then either with the bridge's port 9898
  // or with the right proxy secret and port 80 or none. 9899 fails even with the secret. 70000 is
  // too large for a port and counts as none, so it passes with the secret and fails without.
  // Accepted names come out in lower case, without spaces, brackets or port 80. Whatever fails
  // falls back to the loopback address.
  const std::vector<Case> cases = {
      {nullptr, secret, loopback},
      {"127.0.0.1", std::nullopt, loopback},
      {"127.0.0.1:9898", secret, loopback},
      {"LIRN.LocalHost", secret, "http://lirn.localhost"},
      {" lirn.localhost:80 ", secret, "http://lirn.localhost"},
      {"lirn.localhost:80", "wrong", loopback},
      {"lirn.localhost:9898", std::nullopt, "http://lirn.localhost:9898"},
      {"lirn.localhost:9899", secret, loopback},
      {"lirn.localhost", std::nullopt, loopback},
      {"lirn.localhost", "", loopback},
      {"lirn.localhost", secret + "\xC3\xA9", loopback},
      {"lirn.localhost:70000", secret, "http://lirn.localhost"},
      {"lirn.localhost:70000", std::nullopt, loopback},
      {"[::1]:9898", secret, loopback},
      {"[lirn.localhost", secret, loopback},
      {"[lirn.localhost]:+9898", std::nullopt, "http://lirn.localhost:9898"},
      {"lirn.localhost\xC3\xA9", secret, loopback},
  };
  for (const Case& c : cases) {
    beast_http::fields headers;
    if (c.host) headers.insert("host", c.host);
    // An empty secret is still inserted, so the case of an empty header differs from the one with
    // no header at all.
    if (c.proxy_secret) headers.insert("x-lirn-proxy-secret", *c.proxy_secret);
    EXPECT_EQ(public_base_url(f.state, headers), c.expected) << (c.host ? c.host : "(none)");
  }
  // Only the first value of each header counts.
  beast_http::fields twice;
  twice.insert("host", "lirn.localhost");
  // The wrong value goes in first, so the right one behind it must not help and the loopback
  // address stands.
  twice.insert("x-lirn-proxy-secret", "wrong");
  twice.insert("x-lirn-proxy-secret", secret);
  EXPECT_EQ(public_base_url(f.state, twice), loopback);
  // An extra listener builds links with its own port.
  auto extra = bridge_http_state_for_port(f.state, 9903);
  beast_http::fields on_extra;
  on_extra.insert("host", "lirn.localhost:9903");
  EXPECT_EQ(public_base_url(extra, on_extra), "http://lirn.localhost:9903");
  // The fallback address moves to the new port too, or links made without a usable Host would
  // point at the first listener.
  EXPECT_EQ(extra.default_base_url, "http://127.0.0.1:9903");
}

TEST(BridgeResponses, LinkUnavailablePageIsFixed) {
  Response a = link_unavailable_page();
  Response b = link_unavailable_page();
  EXPECT_EQ(a.result(), Status::not_found);
  // Two calls give the same bytes, so the page holds nothing that varies, such as a token or a
  // time.
  EXPECT_EQ(a.body(), b.body());
  EXPECT_EQ(header(a, "content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(a, "content-security-policy"), kBridgePageCsp);
  EXPECT_EQ(header(a, "cache-control"), "<none>");
  EXPECT_NE(a.body().find("<title>Lirn \xE2\x80\x94 link unavailable</title>"), std::string::npos);
  EXPECT_NE(a.body().find("<h1>This Lirn link isn't available</h1>"), std::string::npos);
  EXPECT_EQ(a.body().find("<script"), std::string::npos);
}

}  // namespace
}  // namespace lirn::bridge::http::test
