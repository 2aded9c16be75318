/*
 * Covers the parts behind local links: the loopback check on lirn.localhost, the URL chosen from
 * its result, the proxy program's location, the HTTPS files and the route owner's files. Resolver
 * answers come from lambdas and files live in temporary directories, so these tests need neither
 * DNS nor system paths. The Material fixture reduces a classification to one string, which lets a
 * test walk through file combinations. The route owner test does the same with pairs of config
 * text and expected message.
 */
#include "bridge/setup/local_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge/setup/local_https_material.h"
#include "bridge/setup/local_route_owner.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::test::write_file;

// The four octets take the first places and the remaining bytes become zero; the ipv6 flag keeps
// its default.
ResolvedAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  ResolvedAddress r;
  r.bytes = {a, b, c, d};
  return r;
}
ResolvedAddress v6(std::array<std::uint8_t, 16> bytes) {
  ResolvedAddress r;
  r.ipv6 = true;
  r.bytes = bytes;
  return r;
}
// The lambda holds its own copy of the list and ignores the host and port it is asked for.
HostResolver answers(std::vector<ResolvedAddress> list) {
  return [list](std::string_view, std::uint16_t) { return list; };
}

TEST(LocalLinks, HostCheckByResolverAnswer) {
  const auto loopback6 = v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const auto mapped = v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1});
  EXPECT_TRUE(check_local_link_host(9898, answers({v4(10, 0, 0, 1), loopback6})));
  EXPECT_TRUE(check_local_link_host(9898, answers({v4(127, 9, 9, 9)})));
  EXPECT_EQ(check_local_link_host(9898, answers({mapped})).error(),
            "lirn.localhost did not resolve to loopback");
  EXPECT_EQ(check_local_link_host(9898, answers({})).error(),
            "lirn.localhost did not resolve to loopback");
  // A failed lookup keeps the resolver's own text, unlike an empty or non-loopback answer, which
  // gets a fixed message.
  HostResolver broken =
      [](std::string_view,
         std::uint16_t) -> std::expected<std::vector<ResolvedAddress>, std::string> {
    return std::unexpected(std::string("Name or service not known"));
  };
  EXPECT_EQ(check_local_link_host(9898, broken).error(),
            "lirn.localhost did not resolve: Name or service not known");
}

TEST(LocalLinks, BuildLinkBothWays) {
  // The token is percent-encoded so that it stays one path segment: the space becomes %20 and the
  // slash %2F, giving "a%20b%2Fc".
  auto alias = build_local_link(kNoPortReason, 9898, "a b/c", "http://127.0.0.1:9898/d/a b/c",
                                answers({v4(127, 0, 0, 1)}));
  EXPECT_EQ(alias.url, "http://lirn.localhost:9898/d/a%20b%2Fc");
  EXPECT_EQ(alias.selectedMode, LocalLinkMode::hostAlias);
  EXPECT_EQ(alias.provider, LinkProvider::lirnManaged);
  EXPECT_EQ(alias.fallbackReason, kNoPortReason);

  auto direct = build_local_link(kNoPortReason, 9899, "tok", "http://127.0.0.1:9899/d/tok",
                                 answers({v4(8, 8, 8, 8)}));
  EXPECT_EQ(direct.url, "http://127.0.0.1:9899/d/tok");
  EXPECT_EQ(direct.selectedMode, LocalLinkMode::directLoopback);
  EXPECT_EQ(direct.fallbackReason,
            "Lirn no-port local links are not configured yet.; lirn.localhost did not resolve to "
            "loopback");
}

TEST(LocalLinks, ProxyProgramLookup) {
  lirn::test::ScopedTempDir tmp;
  write_file(tmp / "bin/lirn-local-proxy", "x");
  std::filesystem::create_directories(tmp / "dir");
  using Exe = std::expected<std::filesystem::path, std::string>;
  EXPECT_EQ(locate_local_proxy_program_from(std::nullopt, Exe(tmp / "bin/lirn-desktop")),
            tmp / "bin/lirn-local-proxy");
  // An upper-case suffix is not treated as a Windows program name, so the plain proxy name is
  // still found. The lower-case ".exe" below changes the outcome to missing.
  EXPECT_EQ(locate_local_proxy_program_from(std::nullopt, Exe(tmp / "bin/lirn-desktop.EXE")),
            tmp / "bin/lirn-local-proxy");
  EXPECT_EQ(
      locate_local_proxy_program_from(std::nullopt, Exe(tmp / "bin/lirn-desktop.exe")).error(),
      "Lirn local proxy artifact is missing from this Lirn build.");
  // An override naming a folder is an error of its own; the proxy beside the program exists here
  // but is not used instead.
  EXPECT_EQ(locate_local_proxy_program_from((tmp / "dir").string(), Exe(tmp / "bin/lirn-desktop"))
                .error(),
            "Lirn local proxy override is unavailable.");
  // The inner error "x" is replaced by a fixed message.
  EXPECT_EQ(locate_local_proxy_program_from(std::nullopt, Exe(std::unexpect, "x")).error(),
            "Could not inspect this Lirn build.");
}

TEST(LocalLinks, RemoveRuntimeConfigTwiceAndSummary) {
  lirn::test::ScopedTempDir tmp;
  write_file(tmp / "local-links/lirn-local-proxy-runtime.json", "{}");
  write_file(tmp / "local-links/lirn-localhost.pem", "c");
  // The second round finds the config already gone and must still give the same record.
  for (int round = 0; round < 2; ++round) {
    auto record = remove_local_proxy_runtime_config(tmp.path());
    EXPECT_EQ(record.state, InstallState::disabled);
    EXPECT_EQ(record.message, "Available after Agent Bridge setup.");
    EXPECT_FALSE(record.updatedAt);
  }
  // Removing the runtime config leaves the certificate in place.
  EXPECT_TRUE(std::filesystem::exists(tmp / "local-links/lirn-localhost.pem"));
  InstallRecord proxy;
  proxy.state = InstallState::disabled;
  EXPECT_EQ(local_links_summary(proxy).state, LocalLinksState::disabled);
  // A proxy that is not installed still leaves usable links through the host alias, hence a
  // fallback state with a "ready" message.
  proxy.state = InstallState::notInstalled;
  auto summary = local_links_summary(proxy);
  EXPECT_EQ(summary.state, LocalLinksState::fallback);
  EXPECT_EQ(summary.selectedMode, LocalLinkMode::hostAlias);
  EXPECT_EQ(summary.message, "Lirn local links are ready.");
}

struct Material : ::testing::Test {
  lirn::test::ScopedTempDir tmp;
  std::filesystem::path dir = tmp / "local-links";
  std::filesystem::path cert = dir / "lirn-localhost.pem";
  std::filesystem::path key = dir / "lirn-localhost-key.pem";
  std::filesystem::path marker = dir / "lirn-localhost.json";
  // Mode 0600 meets the owner-only rule, so a test that wants the permission error has to loosen
  // the mode itself.
  void put(const std::filesystem::path& p, const std::string& text = "x") {
    write_file(p, text);
    std::filesystem::permissions(p, std::filesystem::perms(0600));
  }
  std::string outcome() {
    auto state = classify_local_https_material(cert, key, marker);
    if (std::holds_alternative<HttpsMaterialReady>(state)) return "ready";
    if (std::holds_alternative<HttpsMaterialMissing>(state)) return "missing";
    if (std::holds_alternative<HttpsMaterialIncomplete>(state)) return "incomplete";
    // Whatever is left must be a problem; std::get throws if the variant holds another alternative
    // that has no branch above.
    return std::get<HttpsMaterialProblem>(state).message;
  }
};

constexpr const char* kGoodMarker =
    R"({"version":2,"managedBy":"Lirn local links","host":"lirn.localhost"})";
constexpr const char* kNotMarked =
    "Existing local HTTPS certificate material is not marked as Lirn-managed.";

// The steps build on the files left by the ones before, so their order matters.
TEST_F(Material, ClassificationTable) {
  EXPECT_EQ(outcome(), "missing");
  put(cert);
  // A certificate without a marker may belong to someone else, so it is a problem and not merely
  // incomplete.
  EXPECT_EQ(outcome(), kNotMarked);
  std::filesystem::remove(cert);
  put(marker, kGoodMarker);
  EXPECT_EQ(outcome(), "incomplete");
  put(key);
  EXPECT_EQ(outcome(), "incomplete");
  put(cert);
  EXPECT_EQ(outcome(), "ready");
  std::filesystem::permissions(key, std::filesystem::perms(0644));
  EXPECT_EQ(outcome(), "Lirn local HTTPS certificate material is not owner-only.");
  // The key is still 0644 here, yet the marker error is the one returned, so the marker is judged
  // before the permissions. A lower-case first letter is enough to spoil it.
  put(marker, R"({"version":2,"managedBy":"lirn local links","host":"lirn.localhost"})");
  EXPECT_EQ(outcome(), kNotMarked);
  std::filesystem::remove(cert);
  std::filesystem::remove(key);
  // With certificate and key gone, a bad marker gets a different message, since there is no
  // material left whose owner is in doubt.
  put(marker, R"({"version":1,"managedBy":"Lirn local links","host":"lirn.localhost"})");
  EXPECT_EQ(outcome(), "Lirn local HTTPS marker is not recognized.");
}

TEST_F(Material, MarkerFormsAndRecords) {
  // The array form depends on position: version, manager, host. The object form below accepts
  // another key order and an extra key.
  put(marker, R"([2, "Lirn local links", "lirn.localhost"])");
  EXPECT_TRUE(local_trust_marker_is_recognized(marker));
  put(marker,
      R"({"host":"lirn.localhost","extra":[1],"version":2,"managedBy":"Lirn local links"})");
  EXPECT_TRUE(local_trust_marker_is_recognized(marker));
  std::filesystem::remove(marker);
  std::filesystem::create_directories(marker);
  EXPECT_EQ(outcome(), "missing");  // a folder is no marker

  auto missing = inspect_local_https_material(tmp.path());
  EXPECT_EQ(missing.state, InstallState::notDetected);
  EXPECT_EQ(missing.message, "Lirn local HTTPS certificate material is not prepared.");
  std::filesystem::remove(marker);
  put(marker, kGoodMarker);
  put(cert);
  put(key);
  auto ready = inspect_local_https_material(tmp.path());
  // Complete material still reports notDetected, so the path and version carry the finding.
  EXPECT_EQ(ready.state, InstallState::notDetected);
  EXPECT_EQ(ready.path, cert.string());
  EXPECT_EQ(ready.installedVersion, "0.2.10");
}

TEST(RouteOwner, Inspection) {
  lirn::test::ScopedTempDir tmp;
  const auto data = tmp / "data";
  // The ampersand in the folder name must appear as "&amp;" in the launch item, which is XML.
  const auto proxy = tmp / "R&D/lirn-local-proxy";
  const RouteOwnerPaths paths{tmp / "service.json", tmp / "owner.plist"};
  using Proxy = std::expected<std::filesystem::path, std::string>;
  // Proxy missing: notDetected before any file is looked at.
  EXPECT_EQ(inspect_local_route_owner_with(data, Proxy(std::unexpect, "no proxy"), paths).state,
            InstallState::notDetected);
  // The proxy is known here but neither file has been written, which gives notInstalled instead of
  // notDetected.
  auto absent = inspect_local_route_owner_with(data, Proxy(proxy), paths);
  EXPECT_EQ(absent.state, InstallState::notInstalled);

  const std::string runtime = (data / "local-links/lirn-local-proxy-runtime.json").string();
  // The launch item holds the label, the escaped proxy path and the service config path. It stays
  // unchanged through the loop, so the config alone decides those results.
  const std::string plist = "<string>co.corvath.lirn.local-proxy</string><string>" +
                            (tmp / "R&amp;D").string() + "/lirn-local-proxy</string><string>" +
                            paths.service_config.string() + "</string>";
  write_file(paths.launch_item, plist);
  struct Case {
    std::string config;
    std::string message;
  };
  // The array form lists version, manager, label, port and runtime path. Port 70000 is above 65535
  // and makes the config invalid, an added "/c.pem" makes it stale, and the doubled slash in the
  // object form still counts as the same path.
  const std::vector<Case> cases{
      {"[1,\"co.corvath.lirn\",\"co.corvath.lirn.local-proxy\",80,\"" + runtime + "\"]",
       "Lirn local route owner is installed."},
      {"[1,\"co.corvath.lirn\",\"co.corvath.lirn.local-proxy\",70000,\"" + runtime + "\"]",
       "Lirn local proxy service config is invalid."},
      {"[1,\"co.corvath.lirn\",\"co.corvath.lirn.local-proxy\",80,\"" + runtime + "\",\"/c.pem\"]",
       "Lirn local route owner config is stale."},
      {"{\"version\":1,\"managedBy\":\"co.corvath.lirn\",\"label\":\"co.corvath.lirn.local-proxy\","
       "\"proxyPort\":80,"
       "\"runtimeConfigPath\":\"" +
           (data / "local-links//lirn-local-proxy-runtime.json").string() + "\"}",
       "Lirn local route owner is installed."},
  };
  for (const auto& c : cases) {
    write_file(paths.service_config, c.config);
    EXPECT_EQ(inspect_local_route_owner_with(data, Proxy(proxy), paths).message, c.message)
        << c.config;
  }
  // The raw "&" in the launch item does not count.
  write_file(paths.launch_item,
             "co.corvath.lirn.local-proxy " + proxy.string() + " " + paths.service_config.string());
  // The config left by the last case is a good one, so the launch item alone causes this result.
  EXPECT_EQ(inspect_local_route_owner_with(data, Proxy(proxy), paths).message,
            "Lirn local route owner launch item is stale.");
}

}  // namespace
}  // namespace lirn::bridge::setup
