// The updater against a loopback HTTPS server whose CA is made for the run.
#include <gtest/gtest.h>

#include <span>

#include "framework/updater/https_fetch.h"
#include "framework/updater/minisign.h"
#include "framework/updater/update_fixtures.h"
#include "framework/updater/updater.h"
#include "support/temp_dir.h"

namespace lirn::framework::updater {
namespace {

namespace fs = std::filesystem;

// Certificates are made once per suite, since each run starts the openssl tool several times,
// while every test gets its own server, signer and folder. The suite setup runs before any fixture
// object is built, so certs is filled by the time server reads it.
struct UpdateServerTest : ::testing::Test {
  static inline std::unique_ptr<test::ScopedTempDir> cert_dir;
  static inline test::TestCertificates certs;
  static void SetUpTestSuite() {
    // certs holds only paths into this folder, and each server loads the files when it is
    // constructed, so the folder has to stay until the last test is done.
    cert_dir = std::make_unique<test::ScopedTempDir>();
    certs = test::TestCertificates::make(cert_dir->path());
  }
  static void TearDownTestSuite() { cert_dir.reset(); }

  test::ScopedTempDir dir;
  test::TestHttpsServer server{certs};
  test::TestSigner signer;
  // The same bytes serve as the download body and as the signed message, so a test can change one
  // without the other.
  std::string archive = test::tar_gz({{"lirn-desktop", "#!/bin/sh\n", '0', 0755}});

  // Built anew on each call because the URL carries the port of this test's server. With 0.2.10 as
  // the running version, a manifest for 0.2.11 counts as an update.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoints = {server.url("/linux/latest.json")};
    c.pubkey = signer.configured_public_key();
    c.extra_ca_file = certs.ca_file.string();
    c.current_version = "0.2.10";
    c.target = "linux-x86_64";
    return c;
  }
  // The manifest carries the whole signature file as base64 inside a JSON string, which keeps its
  // line breaks out of the JSON. A second call replaces the route, so one test can serve several
  // manifests in turn.
  void serve_manifest(const std::string& version, const std::string& signature) {
    std::string sig_b64 = base64_for(signature);
    server.route(
        "/linux/latest.json",
        {200, R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z",)" +
                  R"("platforms":{"linux-x86_64":{"url":")" + server.url("/dl/lirn.tar.gz") +
                  R"(","signature":")" + sig_b64 + R"("}}})"});
  }
  static std::string base64_for(const std::string& s);
};

std::string UpdateServerTest::base64_for(const std::string& s) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST_F(UpdateServerTest, ChecksTheManifestAgainstTheRunningVersion) {
  serve_manifest("0.2.11", signer.signature_file(archive));
  auto found = check_for_update(config());
  ASSERT_TRUE(found) << found.error();
  // The result has two layers: the outer one says whether the check worked, the inner one whether
  // there is an update.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.2.11");
  EXPECT_EQ((*found)->current_version, "0.2.10");
  EXPECT_EQ((*found)->date, "2026-12-01T00:00:00Z");

  // Compared as text, 0.2.9 would rank above 0.2.11, and 0.2.11-beta.1 comes before its own
  // release. In each case the check succeeds and reports no update, which is not an error.
  for (const char* not_newer : {"0.2.10", "0.2.9", "0.2.11-beta.1"}) {
    auto c = config();
    c.current_version = "0.2.11";
    serve_manifest(not_newer, "");
    auto none = check_for_update(c);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << not_newer;
  }

  // The manifest lists linux-x86_64 alone. A newer version without an entry for the target is an
  // error, unlike the quiet "no update" above.
  auto other = config();
  other.target = "linux-riscv64";
  serve_manifest("0.2.11", "");
  EXPECT_FALSE(check_for_update(other));
}

TEST_F(UpdateServerTest, TrustsOnlyVerifiedServers) {
  serve_manifest("0.2.11", signer.signature_file(archive));
  auto untrusted = config();
  untrusted.extra_ca_file.clear();  // the system store does not know the test CA
  // Fetches the same URL directly, because this call exposes the error kind, while the check below
  // is tested only for failing.
  auto r = https_get_text(server.url("/linux/latest.json"), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FetchError::Kind::tls);
  EXPECT_FALSE(check_for_update(untrusted));

  // The certificate names 127.0.0.1 and localhost, not this address.
  FetchOptions options;
  options.extra_ca_file = certs.ca_file.string();
  // This server uses the same certificate and its CA is trusted through options, so the address is
  // the only thing left to refuse.
  test::TestHttpsServer elsewhere(certs, "127.0.0.2");
  elsewhere.route("/x", {200, "x"});
  auto wrong_name = https_get_text(elsewhere.url("/x"), options);
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().kind, FetchError::Kind::tls);

  // Plain http is reported as a bad URL, not as a failed connection or TLS error.
  EXPECT_EQ(https_get_text("http://127.0.0.1/x", options).error().kind, FetchError::Kind::bad_url);
}

TEST_F(UpdateServerTest, FollowsRedirectsAndBoundsTheBody) {
  // The Location value is a bare path, so the client has to resolve it against the host and port
  // of the first request.
  server.route("/old", {302, "", {{"Location", "/new"}}});
  server.route("/new", {200, std::string(5000, 'b')});
  FetchOptions options;
  options.extra_ca_file = certs.ca_file.string();
  auto r = https_get_text(server.url("/old"), options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->size(), 5000u);

  // The limit of 4000 is below the 5000 byte body that was accepted a moment ago, so only the
  // limit makes this fetch fail.
  options.max_bytes = 4000;
  auto big = https_get_text(server.url("/new"), options);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, FetchError::Kind::too_large);

  // A path without a route gets a 404 from the test server.
  auto missing = https_get_text(server.url("/nothing"), options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FetchError::Kind::status);
}

TEST_F(UpdateServerTest, DownloadsAndVerifiesWithProgress) {
  serve_manifest("0.2.11", signer.signature_file(archive));
  server.route("/dl/lirn.tar.gz", {200, archive});
  auto found = check_for_update(config());
  ASSERT_TRUE(found && *found);
  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;
  int finished = 0;
  // The callbacks are given by position: the announced length, the bytes of one step, and the end.
  // The second adds n to a sum, so it expects increments, not a running total.
  DownloadProgress progress{[&](std::optional<std::uint64_t> l) { length = l; },
                            [&](std::uint64_t n) { received += n; }, [&] { ++finished; }};
  auto r = download_and_verify(config(), **found, dir / "u.tar.gz", progress);
  ASSERT_TRUE(r) << r.error();
  // The server sends the body size as Content-Length, so the length is known here.
  EXPECT_EQ(length, archive.size());
  EXPECT_EQ(received, archive.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(test::read_file(dir / "u.tar.gz"), archive);
}

TEST_F(UpdateServerTest, RefusesABadSignatureOrACutDownload) {
  test::TestSigner stranger(9);
  struct Case {
    const char* what;
    std::string signature;
    test::TestResponse response;
  };
  std::vector<Case> cases = {
      {"signed by another key", stranger.signature_file(archive), {200, archive}},
      {"signature of other bytes", signer.signature_file(archive + "x"), {200, archive}},
      {"cut download",
       signer.signature_file(archive),
       {200, archive.substr(0, archive.size() / 2)}},
  };
  // The index ties this line to the third row. The full size is announced but half the body is
  // sent, and the server then drops the socket, so the client sees the stream end early.
  cases[2].response.announced_length = archive.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve_manifest("0.2.11", c.signature);
    server.route("/dl/lirn.tar.gz", c.response);
    auto found = check_for_update(config());
    // The check still finds the update in all three cases, so the refusal has to come from the
    // download step.
    ASSERT_TRUE(found && *found);
    auto r = download_and_verify(config(), **found, dir / "u.tar.gz", {});
    EXPECT_FALSE(r);
    // A refused download must leave nothing at the target path, where it could be taken for a
    // verified archive.
    EXPECT_FALSE(fs::exists(dir / "u.tar.gz"));
  }
}

}  // namespace
}  // namespace lirn::framework::updater
