/*
 * Drives each route of the bridge through a BridgeFixture and compares statuses, JSON fields,
 * headers and the files left on disk. A typical test writes and registers a file to get a token,
 * builds the route's URL from it, and feeds fields of one answer, such as the hash and mtime, into
 * the next request. Many cases are wrong in two ways at once, so that the status returned shows
 * which check ran first. Fields are picked out of the raw text by a small helper, while bodies
 * that must match byte for byte are compared whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/records/document_operations.h"
#include "common/crypto/hmac.h"
#include "common/crypto/sha256.h"
#include "fixture.h"

namespace lirn::bridge::http::test {
namespace {

using beast_http::verb;

// Finds the first occurrence of the key at any depth and returns its raw value. A string comes
// back without its quotes and with escapes left as they are, so it suits values that hold no
// escaped quote. A number or null comes back as its text, which is why tests compare with "null"
// or "9901".
std::string field_of(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "<missing>";
  // Skips the key, its two quotes and the colon: for port that is 4 + 3 = 7 characters, landing on
  // the 9 of "port":9898.
  at += key.size() + 3;
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}", at) - at);
}

// The mtime goes in without quotes and so becomes a JSON number. Content and hash are inserted
// unescaped, so callers must pass text that needs no escaping.
std::string put_body(const std::string& content, const std::string& hash,
                     const std::string& mtime) {
  return R"({"content":")" + content + R"(","expectedHash":")" + hash + R"(","expectedMtime":)" +
         mtime + "}";
}

TEST(BridgeHealthRoute, ProofIsKeyedWithTheProxySecret) {
  BridgeFixture f;
  // An unrelated query parameter is ignored, and without a nonce the body has no proof field at
  // all.
  Response bare = f.get("/health?other=1");
  EXPECT_EQ(bare.result(), Status::ok);
  EXPECT_EQ(bare.body(),
            R"({"status":"ok","version":1,"port":9898,"processId":)" + std::to_string(::getpid()) +
                R"(,"owner":{"ownerKind":"app","ownerLabel":"Lirn app","buildVersion":"0.2.10"}})");

  // A nonce that is present but has no value still gets a proof. The second comparison shows that
  // the registration secret is not the key.
  std::string empty = field_of(f.get("/health?nonce=").body(), "proof");
  EXPECT_EQ(empty, crypto::hmac_sha256_hex(kProxySecret, ""));
  EXPECT_NE(empty, crypto::hmac_sha256_hex(kRegistrationSecret, ""));
  // Both spellings of a space decode to the same nonce. The check after this one pins that nonce
  // to "a b", since two equal but wrong proofs would pass here.
  EXPECT_EQ(field_of(f.get("/health?nonce=a+b").body(), "proof"),
            field_of(f.get("/health?nonce=a%20b").body(), "proof"));
  EXPECT_EQ(field_of(f.get("/health?nonce=a%20b").body(), "proof"),
            crypto::hmac_sha256_hex(kProxySecret, "a b"));

  // A repeated nonce is refused, not settled by taking the first or the last.
  Response twice = f.get("/health?nonce=a&nonce=b");
  EXPECT_EQ(twice.result(), Status::bad_request);
  EXPECT_TRUE(twice.body().starts_with("Failed to deserialize query string: ")) << twice.body();
  EXPECT_EQ(header(twice, "referrer-policy"), "<none>");

  // Never a proof over a NUL: that is the form the local proxy's own proof signs.
  Response nul = f.get("/health?nonce=lirn-local-proxy%00challenge");
  // The request still succeeds; only the proof is left out.
  EXPECT_EQ(nul.result(), Status::ok);
  EXPECT_EQ(field_of(nul.body(), "proof"), "<missing>");

  // The port in the answer comes from the state handed to handle_request, so a second state made
  // for 9901 reports 9901 with no socket involved.
  auto extra = bridge_http_state_for_port(f.state, 9901);
  Request request{verb::get, "/health", 11};
  request.insert("host", "127.0.0.1:9901");
  EXPECT_EQ(field_of(handle_request(extra, request).body(), "port"), "9901");
}

TEST(BridgeRegisterRoute, ChecksRunInOrderAndSecretComesFirst) {
  BridgeFixture f;
  const std::string secret(kRegistrationSecret);
  lirn::test::write_file(f.dir / "a.md", "# a");
  const std::string path = (f.dir / "a.md").string();

  // The path is bad too, so a 403 shows that the secret is checked before the path is looked at.
  Response wrong =
      f.post_json("/api/register", R"({"registrationSecret":"x","path":"/nope/missing.md"})");
  EXPECT_EQ(wrong.result(), Status::forbidden);
  EXPECT_EQ(
      wrong.body(),
      R"({"error":"invalid-registration-secret","message":"registration secret is missing or invalid"})");
  // The secret without its first character: a value of another length is refused in the same way
  // as a wrong one.
  Response shorter = f.post_json("/api/register", R"({"registrationSecret":")" + secret.substr(1) +
                                                      R"(","path":")" + path + R"("})");
  EXPECT_EQ(shorter.result(), Status::forbidden);
  // A missing secret field is a fault in the body's shape, found before any secret is compared,
  // hence 422 and not 403.
  EXPECT_EQ(f.post_json("/api/register", R"({"path":"/x.md"})").result(),
            Status::unprocessable_entity);
  Response malformed = f.post_json("/api/register", "{");
  EXPECT_EQ(malformed.result(), Status::bad_request);
  EXPECT_TRUE(malformed.body().starts_with("Failed to parse the request body as JSON: "))
      << malformed.body();
  // Everything but the content type is right here, so the 415 can only come from the header.
  EXPECT_EQ(f.send(verb::post, "/api/register",
                   R"({"registrationSecret":")" + secret + R"(","path":")" + path + R"("})",
                   {{"content-type", "text/plain"}})
                .result(),
            Status::unsupported_media_type);

  const std::string good = R"({"registrationSecret":")" + secret + R"(","path":")" + path + R"("})";
  Response first = f.post_json("/api/register", good);
  ASSERT_EQ(first.result(), Status::ok) << first.body();
  // Registering the same path again must hand back the same token, so links given out earlier keep
  // working.
  Response again = f.post_json("/api/register", good);
  std::string token = field_of(first.body(), "token");
  EXPECT_EQ(field_of(again.body(), "token"), token);
  EXPECT_EQ(field_of(first.body(), "url"), "http://127.0.0.1:9898/d/" + token);
  EXPECT_EQ(field_of(first.body(), "kind"), "markdown");
  EXPECT_EQ(field_of(first.body(), "displayName"), "a.md");

  // The Host header never changes the registration link.
  Response via_local =
      f.send(verb::post, "/api/register", good,
             {{"content-type", "application/json"}, {"host", "lirn.localhost:9898"}});
  EXPECT_EQ(field_of(via_local.body(), "url"), "http://127.0.0.1:9898/d/" + token);

  // A relative path and a directory share one error code. Both requests carry the right secret, so
  // they get as far as the path check.
  for (std::string bad : {std::string("a.md"), f.dir.path().string()}) {
    Response r = f.post_json(
        "/api/register", R"({"registrationSecret":")" + secret + R"(","path":")" + bad + R"("})");
    EXPECT_EQ(r.result(), Status::bad_request) << bad;
    EXPECT_EQ(field_of(r.body(), "error"), "invalid-path");
  }
}

TEST(BridgeDocumentRoutes, ReadWriteAndStaleWrite) {
  BridgeFixture f;
  std::string token = f.register_file("doc.md", "first");
  ASSERT_FALSE(token.empty());
  const std::string base = "/api/docs/" + token;

  Response read = f.get(base);
  ASSERT_EQ(read.result(), Status::ok) << read.body();
  EXPECT_EQ(field_of(read.body(), "content"), "first");
  EXPECT_EQ(field_of(read.body(), "fileStatus"), "ready");
  const std::string hash = field_of(read.body(), "hash");
  const std::string mtime = field_of(read.body(), "mtime");
  // The status route must report the same hash and mtime as a read, since either answer can supply
  // the precondition for a write.
  Response status = f.get(base + "/status");
  EXPECT_EQ(field_of(status.body(), "hash"), hash);
  EXPECT_EQ(field_of(status.body(), "mtime"), mtime);

  auto put = [&](const std::string& body) {
    return f.send(verb::put, base, body, {{"content-type", "application/json"}});
  };
  // The expected hash is compared as text: the same digest in capitals counts as a mismatch. The
  // file is untouched by it, so the next write can still use the original hash.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(put(put_body("x", upper, mtime)).result(), Status::conflict);

  Response written = put(put_body("second", hash, mtime));
  ASSERT_EQ(written.result(), Status::ok) << written.body();
  EXPECT_EQ(lirn::test::read_file(f.dir / "doc.md"), "second");
  EXPECT_EQ(field_of(written.body(), "hash"), crypto::sha256_hex("second"));

  // The write of "second" made this hash and mtime out of date. The conflict answer embeds in
  // `current` exactly the body that the successful write returned.
  Response stale = put(put_body("third", hash, mtime));
  EXPECT_EQ(stale.result(), Status::conflict);
  EXPECT_EQ(
      stale.body(),
      R"({"error":"stale-write","message":"registered file changed before this write","current":)" +
          written.body() + "}");
  EXPECT_EQ(lirn::test::read_file(f.dir / "doc.md"), "second");
  // The precondition in `current` lets the retry succeed.
  EXPECT_EQ(
      put(put_body("third", field_of(written.body(), "hash"), field_of(written.body(), "mtime")))
          .result(),
      Status::ok);
  // Neither the accepted writes nor the refused ones may leave a temporary file beside the
  // document.
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// Byte-at-a-time JSON string escaping, to hold the served body to.
std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The unsigned type matters: where char is signed, bytes of 0x80 and above would be negative,
  // fall below 0x20 and be escaped. Here they pass through unchanged, which keeps UTF-8 text
  // whole.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      out += '\\';
      // The position of the character in the second string picks the letter in the first: a
      // newline is at index 2, and "btnfr"[2] is n, giving \n.
      out += "btnfr"[std::string_view("\b\t\n\f\r").find(static_cast<char>(c))];
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

TEST(BridgeDocumentRoutes, ReadBodyIsExactForEveryEscapeClass) {
  BridgeFixture f;
  std::string controls;
  // Covers all 32 control bytes, NUL included, because the string is built from a count and a
  // character and not from a C string. The "ab" puts plain text between the escapes.
  for (char c = 0; c < 0x20; ++c) controls += std::string(1, c) + "ab";
  std::string long_note;
  // Runs until the note holds at least 200,000 bytes. The run of w grows from 0 to 28 and starts
  // again, so escapes and multi-byte characters fall at shifting offsets.
  for (int i = 0; long_note.size() < 200'000; ++i) {
    long_note += "## Section " + std::to_string(i) + "\r\n\tIndented \"quote\" and C:\\path ";
    long_note += std::string(static_cast<std::size_t>(i % 29), 'w') + "é—\xf0\x9f\x93\x9d\n";
  }
  const struct {
    std::string name;
    std::string content;
  } notes[] = {
      {"plain.md", "# Title\n\nSome text with [[a link]] and `code`.\n"},
      {"empty.md", ""},
      {"controls.md", controls},
      {"quotes.md", std::string(33, '"') + std::string(17, '\\')},
      {"long.md", long_note},
  };
  for (const auto& note : notes) {
    const std::string token = f.register_file(note.name, note.content);
    ASSERT_FALSE(token.empty()) << note.name;
    Response read = f.get("/api/docs/" + token);
    ASSERT_EQ(read.result(), Status::ok) << note.name;
    struct stat st {};
    ASSERT_EQ(::stat((f.dir / note.name).c_str(), &st), 0);
    // Whole milliseconds, with the rest cut off: 12 s and 345,999,999 ns become 12345. Rounding up
    // instead would disagree with the served value.
    const long long mtime =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    const std::string& body = read.body();
    // The value of displayPath lies between these two pieces and is not compared. The text around
    // it is fixed.
    const std::string head = R"({"displayName":")" + note.name + R"(","displayPath":)";
    const std::string middle = R"(,"kind":"markdown","fileStatus":"ready","content":)";
    ASSERT_TRUE(body.starts_with(head)) << note.name;
    const auto at = body.find(middle);
    ASSERT_NE(at, std::string::npos) << note.name;
    // The substring runs to the end of the body, so this also proves that nothing follows the
    // mtime and its closing brace.
    EXPECT_EQ(body.substr(at + middle.size()), json_string(note.content) + R"(,"hash":")" +
                                                   crypto::sha256_hex(note.content) +
                                                   R"(","mtime":)" + std::to_string(mtime) + "}")
        << note.name;
  }
}

// The token is never registered, so a 400 or 422 shows that the body was judged first. Only the
// one well-formed body gets as far as the 404.
TEST(BridgeDocumentRoutes, MalformedBodiesAreRefusedBeforeTheLookup) {
  BridgeFixture f;
  auto put = [&](const std::string& body) {
    return f
        .send(verb::put, "/api/docs/unknownToken0000", body, {{"content-type", "application/json"}})
        .result();
  };
  const std::string h(64, 'a');
  // An mtime that is a string, negative or fractional gives 400, while a field that is absent, or
  // a null hash, gives 422.
  EXPECT_EQ(put(R"({"content":"x","expectedHash":")" + h + R"(","expectedMtime":"1"})"),
            Status::bad_request);
  EXPECT_EQ(put(R"({"content":"x","expectedHash":")" + h + R"(","expectedMtime":-1})"),
            Status::bad_request);
  EXPECT_EQ(put(R"({"content":"x","expectedHash":")" + h + R"(","expectedMtime":1.5})"),
            Status::bad_request);
  EXPECT_EQ(put(R"({"content":"x","expectedHash":")" + h + R"("})"), Status::unprocessable_entity);
  EXPECT_EQ(put(R"({"content":"x","expectedHash":null,"expectedMtime":1})"),
            Status::unprocessable_entity);
  EXPECT_EQ(put(R"({"content":"x","expectedHash":")" + h + R"(","expectedMtime":1})"),
            Status::not_found);
  EXPECT_EQ(f.get("/api/docs/unknownToken0000").result(), Status::not_found);
  EXPECT_EQ(f.get("/api/docs/unknownToken0000/status").result(), Status::not_found);
}

TEST(BridgeDocumentRoutes, DeletedReplacedAndUnreadableFiles) {
  BridgeFixture f;
  std::string deleted = f.register_file("deleted.md", "x");
  std::string replaced = f.register_file("replaced.md", "x");
  // These two bytes are not valid UTF-8. Registration still yields a token, and the fault shows up
  // only when the file is used.
  std::string binary = f.register_file("binary.md", std::string("\xFF\xFE", 2));
  std::filesystem::remove(f.dir / "deleted.md");
  std::filesystem::remove(f.dir / "replaced.md");
  // A directory now stands where the registered file was, and the routes must treat that like a
  // deleted file.
  std::filesystem::create_directory(f.dir / "replaced.md");
  // This precondition matches neither file, yet the writes below expect 410 or 422 and not 409:
  // the state of the file is settled before staleness.
  const std::string body =
      R"({"content":"y","expectedHash":")" + std::string(64, 'a') + R"(","expectedMtime":0})";
  for (const std::string& token : {deleted, replaced}) {
    EXPECT_EQ(f.get("/api/docs/" + token).result(), Status::gone);
    EXPECT_EQ(f.send(verb::put, "/api/docs/" + token, body, {{"content-type", "application/json"}})
                  .result(),
              Status::gone);
    // Status is the exception: it reports the loss as data, with a 200 and a null hash, where read
    // and write fail with 410.
    Response status = f.get("/api/docs/" + token + "/status");
    EXPECT_EQ(status.result(), Status::ok);
    EXPECT_EQ(field_of(status.body(), "fileStatus"), "deleted");
    EXPECT_EQ(field_of(status.body(), "hash"), "null");
  }
  // Even the status route refuses the binary file, although it returns no content.
  EXPECT_EQ(f.get("/api/docs/" + binary).result(), Status::unprocessable_entity);
  EXPECT_EQ(f.get("/api/docs/" + binary + "/status").result(), Status::unprocessable_entity);
  EXPECT_EQ(f.send(verb::put, "/api/docs/" + binary, body, {{"content-type", "application/json"}})
                .result(),
            Status::unprocessable_entity);
}

TEST(BridgeImageRoute, ServesOnlyImagesInsideTheAssetRoot) {
  BridgeFixture f;
  // The document sits in notes, so that folder bounds what it may show. The extension in capitals
  // must still be recognised and served as image/png.
  std::string token = f.register_file("notes/doc.md", "![](images/photo.PNG)");
  lirn::test::write_file(f.dir / "notes" / "images" / "photo.PNG", "PNGBYTES");
  lirn::test::write_file(f.dir / "notes" / "diagram.svg", "<svg/>");
  lirn::test::write_file(f.dir / "notes" / "secret.md", "secret");
  // A real image outside the folder, so the ../shared case is refused for its place and not
  // because nothing is there.
  lirn::test::write_file(f.dir / "shared" / "pic.png", "outside");
  std::filesystem::create_directory(f.dir / "notes" / "shots.png");
  // The link's target is an image inside the folder and is served under its own name, so the 403
  // for pic.png is due to the link itself.
  std::filesystem::create_symlink(f.dir / "notes" / "images" / "photo.PNG",
                                  f.dir / "notes" / "pic.png");
  const std::string base = "/api/docs/" + token + "/asset?path=";

  Response photo = f.get(base + "images/photo.PNG");
  ASSERT_EQ(photo.result(), Status::ok) << photo.body();
  EXPECT_EQ(photo.body(), "PNGBYTES");
  EXPECT_EQ(header(photo, "content-type"), "image/png");
  EXPECT_EQ(header(photo, "cache-control"), "private, no-store");

  struct Case {
    const char* path;
    Status status;
  };
  // Only an absent image inside the folder gives 404; the other cases give 403. The %00 case would
  // end in .png if judged by its last characters, and shots.png is a directory with an image's
  // name.
  for (const Case& c :
       {Case{"diagram.svg", Status::forbidden}, Case{"secret.md", Status::forbidden},
        Case{"secret.md%00.png", Status::forbidden}, Case{"missing.png", Status::not_found},
        Case{"shots.png", Status::forbidden}, Case{"pic.png", Status::forbidden},
        Case{"../shared/pic.png", Status::forbidden}, Case{"%20%20", Status::forbidden},
        Case{"/etc/x.png", Status::forbidden}}) {
    EXPECT_EQ(f.get(base + c.path).result(), c.status) << c.path;
  }
  // A missing path parameter is reported before the token is looked up: the unregistered token on
  // the next line gets the same 400, and unknown-token appears only once a path is given.
  EXPECT_EQ(f.get("/api/docs/" + token + "/asset").result(), Status::bad_request);
  EXPECT_EQ(f.get("/api/docs/unknownToken0000/asset").result(), Status::bad_request);
  EXPECT_EQ(field_of(f.get("/api/docs/unknownToken0000/asset?path=a.png").body(), "error"),
            "unknown-token");
}

TEST(BridgePageRoutes, UnknownTokenGetsHtmlOnlyForBrowsers) {
  BridgeFixture f;
  f.assets->files["index.html"] = {"<title>Lirn</title>", "text/html"};
  struct Case {
    std::optional<std::string> accept;
    bool html;
  };
  // The match is on text/html in lower case. The last case does contain it, but the bytes beyond
  // ASCII in the header make the whole value count as no request for HTML.
  for (const Case& c : {Case{"text/html,application/xhtml+xml,*/*;q=0.8", true},
                        Case{"application/json", false}, Case{std::nullopt, false},
                        Case{"TEXT/HTML", false}, Case{"text/html, caf\xC3\xA9", false}}) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.accept) headers.emplace_back("accept", *c.accept);
    Response r = f.get("/d/unknownToken0000", headers);
    EXPECT_EQ(r.result(), Status::not_found);
    EXPECT_EQ(header(r, "content-type"), c.html ? "text/html; charset=utf-8" : "application/json")
        << c.accept.value_or("(none)");
  }

  // The angle brackets in the name must reach the page escaped. The page still opens with 200
  // after the file is gone, unlike a read through the API.
  std::string token = f.register_file("Plan <1>.md", "x");
  std::filesystem::remove(f.dir / "Plan <1>.md");
  Response page = f.get("/d/" + token);
  EXPECT_EQ(page.result(), Status::ok);
  EXPECT_NE(page.body().find("Plan &lt;1&gt;.md"), std::string::npos) << page.body();
  // The page is built from the index.html asset, so without it the same valid token gives 500.
  f.assets->files.clear();
  EXPECT_EQ(f.get("/d/" + token).result(), Status::internal_server_error);
}

TEST(BridgePageRoutes, AssetsAndIcons) {
  BridgeFixture f;
  f.assets->files["assets/app-1.js"] = {"js", "text/javascript"};
  f.assets->files["lirn-icon.png"] = {"png", "image/png"};
  // The fixture really holds an entry under this name, so the 404s below show that the path was
  // refused, not merely absent.
  f.assets->files["assets/../secret"] = {"no", "text/plain"};
  Response js = f.get("/assets/app-1.js");
  EXPECT_EQ(js.body(), "js");
  // Files under /assets/ may be cached for a year without asking again, whereas the icon at the
  // root must be checked with the server on each use.
  EXPECT_EQ(header(js, "cache-control"), "public, max-age=31536000, immutable");
  Response icon = f.get("/lirn-icon.png");
  EXPECT_EQ(header(icon, "cache-control"), "no-cache, must-revalidate");
  // %2e%2e decodes to two dots and %5c to a backslash, so encoded forms must fare no better than
  // plain ones. Each refusal looks the same as a file that doesn't exist.
  for (const char* target :
       {"/assets/../secret", "/assets/%2e%2e/secret", "/assets/a%5c..%5csecret",
        "/assets/missing.js", "/assets/c:x", "/vite.svg"}) {
    Response r = f.get(target);
    EXPECT_EQ(r.result(), Status::not_found) << target;
    EXPECT_TRUE(r.body().empty()) << target;
    EXPECT_EQ(header(r, "content-type"), "<none>") << target;
  }
}

TEST(BridgeLinkRoutes, WikilinkAndRelativeLink) {
  BridgeFixture f;
  std::string source = f.register_file("vault/source.md", "[[projects/Plan]]");
  lirn::test::write_file(f.dir / "vault" / "sub" / "plan.md", "plan");
  lirn::test::write_file(f.dir / "vault" / "other.md", "other");
  lirn::test::write_file(f.dir / "outside.md", "out");
  lirn::test::write_file(f.dir / "vault" / "pic.png", "png");
  const std::string base = "/api/docs/" + source;

  // There is no projects folder, and the file's name is in lower case: the link is still resolved
  // to sub/plan.md within the vault.
  Response plan = f.post_json(base + "/wikilink", R"({"target":"projects/Plan"})");
  ASSERT_EQ(plan.result(), Status::ok) << plan.body();
  EXPECT_EQ(field_of(plan.body(), "displayName"), "plan.md");
  EXPECT_EQ(field_of(plan.body(), "url"),
            "http://127.0.0.1:9898/d/" + field_of(plan.body(), "token"));

  // A wikilink to a note that doesn't exist creates it beside the source. Following it again must
  // find that note and return its token, not make a second one.
  Response idea = f.post_json(base + "/wikilink", R"({"target":"New Idea"})");
  ASSERT_EQ(idea.result(), Status::ok);
  EXPECT_TRUE(std::filesystem::exists(f.dir / "vault" / "New Idea.md"));
  EXPECT_EQ(field_of(f.post_json(base + "/wikilink", R"({"target":"New Idea"})").body(), "token"),
            field_of(idea.body(), "token"));

  // With the proxy secret in the request, the link takes the host's name and drops the port. The
  // registration test sends a similar host without that secret and gets the usual address.
  Response portless = f.send(verb::post, base + "/relative-link", R"({"target":"other.md"})",
                             {{"content-type", "application/json"},
                              {"host", "lirn.localhost"},
                              {"x-lirn-proxy-secret", std::string(kProxySecret)}});
  ASSERT_EQ(portless.result(), Status::ok) << portless.body();
  EXPECT_TRUE(field_of(portless.body(), "url").starts_with("http://lirn.localhost/d/"));

  struct Case {
    const char* target;
    Status status;
    const char* code;
  };
  // Unlike a wikilink, a relative link creates nothing: missing.md is a 404. A file outside the
  // vault, an image and a folder all exist but are denied.
  for (const Case& c : {Case{"../outside.md", Status::forbidden, "link-denied"},
                        Case{"missing.md", Status::not_found, "linked-file-not-found"},
                        Case{"pic.png", Status::forbidden, "link-denied"},
                        Case{"sub", Status::forbidden, "link-denied"}}) {
    Response r =
        f.post_json(base + "/relative-link", std::string(R"({"target":")") + c.target + R"("})");
    EXPECT_EQ(r.result(), c.status) << c.target;
    EXPECT_EQ(field_of(r.body(), "error"), c.code) << c.target;
  }
  // The token is unknown in all three requests. A missing target gives 422 and a missing content
  // type 415, so the lookup and its 404 come last.
  EXPECT_EQ(f.post_json("/api/docs/unknownToken0000/wikilink", "{}").result(),
            Status::unprocessable_entity);
  EXPECT_EQ(f.send(verb::post, "/api/docs/unknownToken0000/relative-link", R"({"target":"a.md"})")
                .result(),
            Status::unsupported_media_type);
  EXPECT_EQ(
      f.post_json("/api/docs/unknownToken0000/relative-link", R"({"target":"a.md"})").result(),
      Status::not_found);
}

TEST(BridgeOpenInAppRoute, OneOutcomePerLauncherResult) {
  BridgeFixture f;
  std::string token = f.register_file("doc.md", "x");
  std::vector<std::string> started;
  f.state.launch_desktop_app = [&](const std::string& path) -> std::expected<void, std::string> {
    started.push_back(path);
    return {};
  };
  // The route needs no body: neither the text nor its content type leads to a refusal.
  Response ok = f.send(verb::post, "/api/docs/" + token + "/open-in-app", "ignored",
                       {{"content-type", "text/plain"}});
  EXPECT_EQ(ok.result(), Status::ok);
  EXPECT_EQ(ok.body(), R"({"opened":true})");
  ASSERT_EQ(started.size(), 1u);
  // The launcher is given the canonical path, with symbolic links resolved, which matters where
  // the temporary directory is itself reached through one.
  EXPECT_EQ(started[0], std::filesystem::canonical(f.dir / "doc.md").string());

  EXPECT_EQ(f.send(verb::post, "/api/docs/unknownToken0000/open-in-app").result(),
            Status::not_found);
  // The count is still one, so an unknown token never reaches the launcher.
  EXPECT_EQ(started.size(), 1u);

  // A failure that the launcher returns gives 502. Its reason goes to the log, while the client
  // sees only a general message.
  f.state.launch_desktop_app = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Lirn not found"));
  };
  // Capture must begin before the request, or the line would go to the real stderr and the
  // comparison would see nothing.
  testing::internal::CaptureStderr();
  Response missing = f.send(verb::post, "/api/docs/" + token + "/open-in-app");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.result(), Status::bad_gateway);
  EXPECT_EQ(
      missing.body(),
      R"({"error":"open-in-app-failed","message":"Lirn could not be opened on this computer"})");
  EXPECT_EQ(log, "[lirn-bridge] open-in-app failed: Lirn not found\n");

  // An exception is kept apart from a returned error: it must not escape the handler, and it gives
  // 500 with its own wording in the log.
  f.state.launch_desktop_app = [](const std::string&) -> std::expected<void, std::string> {
    throw std::runtime_error("pool gone");
  };
  testing::internal::CaptureStderr();
  Response failed = f.send(verb::post, "/api/docs/" + token + "/open-in-app");
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.result(), Status::internal_server_error);
  EXPECT_EQ(log, "[lirn-bridge] open-in-app task failed: pool gone\n");
}

}  // namespace
}  // namespace lirn::bridge::http::test
