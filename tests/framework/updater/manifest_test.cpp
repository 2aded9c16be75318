/*
 * Checks how release versions are parsed and ordered, and how an update manifest is turned into a
 * version, notes and the download entry for one platform. Version cases go through a helper that
 * parses both texts and reduces the comparison to a sign. Manifest cases pass JSON text straight
 * to the parser, so no server is involved.
 */
#include "framework/updater/manifest.h"

#include <gtest/gtest.h>

#include "framework/updater/version.h"

namespace lirn::framework::updater {
namespace {

// Both texts must parse, because the values are dereferenced right after the check. The result is
// reduced to -1, 0 or 1 so that the table can hold plain integers.
int order(const char* a, const char* b) {
  auto x = parse_release_version(a);
  auto y = parse_release_version(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  auto c = compare(*x, *y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(ReleaseVersion, OrdersByPrecedence) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  // Pre-release parts are compared one by one: numbers by value, so beta.2 is below beta.11, a
  // number below a word, so alpha.1 is below alpha.beta, and a shorter list below a longer one
  // with the same start.
  const Case cases[] = {
      {"0.2.10", "0.2.9", 1},  // numbers, not text
      {"0.2.10", "0.2.10", 0},
      {"v0.2.11", "0.2.10", 1},
      {"1.0.0-beta", "1.0.0", -1},  // a pre-release comes before its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},  // build metadata is ignored
      {"10.0.0", "9.99.99", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(ReleaseVersion, RefusesMalformedText) {
  // Leading zeros are refused in the core numbers and in numeric pre-release parts, and so are
  // empty parts and surrounding space.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.x",
                          "1.2.3-01", " 1.2.3"}) {
    EXPECT_FALSE(parse_release_version(bad)) << bad;
  }
  // The normal form drops the leading v and the build metadata but keeps the pre-release.
  EXPECT_EQ(parse_release_version("v1.2.3-rc.1+x")->text(), "1.2.3-rc.1");
}

TEST(UpdateManifest, PicksTheEntryForThisPlatform) {
  auto m = parse_update_manifest(R"({
    "version": "v0.2.11", "notes": "Faster.", "pub_date": "2026-12-01T10:00:00Z", "extra": 1,
    "platforms": {
      "windows-x86_64": {"url": "https://example.invalid/w.zip", "signature": "d2luZG93cw=="},
      "linux-x86_64": {"url": "https://example.invalid/l.tar.gz", "signature": "dW50cnVzdGVkIGNvbW1lbnQ6IHg="}
    }})",
                                 "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  // The v is gone, the unknown field "extra" did no harm, and the signature below comes back
  // already decoded from base64.
  EXPECT_EQ(m->version_text, "0.2.11");
  EXPECT_EQ(m->notes, "Faster.");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_TRUE(m->platform);
  EXPECT_EQ(m->platform->url, "https://example.invalid/l.tar.gz");
  EXPECT_EQ(m->platform->signature, "untrusted comment: x");

  // A platform without an entry is no parse error; the platform is left empty and the caller
  // decides. Notes and date may be absent too.
  auto other = parse_update_manifest(R"({"version":"0.3.0","platforms":{}})", "linux-x86_64");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->platform);
}

TEST(UpdateManifest, RefusesBadManifests) {
  // The later rows each break one thing: the http row has a valid base64 signature, so the scheme
  // is to blame, and the "%%" row has an https URL, so the signature is.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"platforms":{}})",
      R"({"version":"latest","platforms":{}})",
      R"({"version":"0.3.0"})",
      R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
      R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"eA=="}}})",
      R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"%%"}}})",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_update_manifest(text, "linux-x86_64")) << text;
}

}  // namespace
}  // namespace lirn::framework::updater
