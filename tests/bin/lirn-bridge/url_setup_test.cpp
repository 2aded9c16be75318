// `url` right after an upgrade, and with the app closed from the build tree
// and from an installed prefix (the browser page found beside the program).

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "bridge/records/discovery_record.h"
#include "bridge/setup/isolation.h"
#include "bridge/setup/loopback_http.h"
#include "harness.h"

namespace lirn::bridge::cli {
namespace {

using lirn::bridge::test::in_own_network_namespace;
using test::BridgeHome;
using test::RunResult;

const std::regex kLink(R"(http://(127\.0\.0\.1|lirn\.localhost):(\d+)/d/([A-Za-z0-9_-]+)\n)");

// The link answers with the page, served by the helper `url` started.
void expect_link_serves_page(const BridgeHome& user, const RunResult& result) {
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(result.out, m, kLink)) << result.out;
  auto record = read_discovery_record(discovery_record_path(user.app_data));
  ASSERT_TRUE(record);
  auto page = setup::loopback_http_request(record->port, "GET", "/d/" + m[3].str(), std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Lirn \u2014 a.md</title>"), std::string::npos)
      << page->body.substr(0, 300);
}

// The desktop's web view makes the data directory before start-up copies the
// old settings in; `url` in between must still see the enabled bridge.
TEST(UrlCommand, UpgradedSettingsCountBeforeTheDesktopCopiedThem) {
  in_own_network_namespace([] {
    BridgeHome user;
    lirn::test::write_file(user.data_home / "com.tamsen.lirn" / "agent_bridge.json",
                           test::kSettingsOn);
    std::filesystem::create_directories(user.app_data / "webview");
    auto result = user.run({"url", "notes/a.md"});
    EXPECT_EQ(result.err.find("Enable Agent Bridge"), std::string::npos) << result.err;
    expect_link_serves_page(user, result);
    EXPECT_TRUE(std::filesystem::exists(user.app_data / "agent_bridge.json"));
  });
}

std::vector<std::string> without_asset_dir(std::vector<std::string> env) {
  std::erase_if(env, [](const std::string& e) { return e.starts_with("LIRN_BRIDGE_ASSET_DIR="); });
  return env;
}

// The two below need the front end and the desktop program, which a build
// of the native tests alone (the sanitizer build) leaves out.
#ifdef LIRN_NATIVE_TESTS_ONLY
#define SKIP_WITHOUT_PROGRAMS() GTEST_SKIP() << "needs the front end and the desktop program"
#else
#define SKIP_WITHOUT_PROGRAMS() static_cast<void>(0)
#endif

TEST(UrlCommand, BuildTreeFindsThePageBesideTheProgram) {
  SKIP_WITHOUT_PROGRAMS();
  in_own_network_namespace([] {
    BridgeHome user;
    user.env = without_asset_dir(user.env);
    user.enable();
    expect_link_serves_page(user, user.run({"url", "notes/a.md"}));
  });
}

TEST(UrlCommand, InstalledPrefixFindsThePageInShare) {
  SKIP_WITHOUT_PROGRAMS();
  lirn::test::ScopedTempDir prefix;
  const auto build_dir = test::kProgram.parent_path().parent_path();
  const std::string install = "'" + std::string(LIRN_CMAKE_COMMAND) + "' --install '" +
                              build_dir.string() + "' --prefix '" + prefix.path().string() +
                              "' >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  for (const char* file :
       {"bin/lirn-bridge", "bin/lirn-desktop", "bin/lirn-local-proxy", "share/lirn/web/index.html",
        "share/applications/co.corvath.lirn.desktop",
        "share/icons/hicolor/32x32/apps/co.corvath.lirn.png"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix / file)) << file;
  }
  const std::string entry =
      lirn::test::read_file(prefix / "share/applications/co.corvath.lirn.desktop");
  EXPECT_NE(entry.find("MimeType=text/markdown;"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"" + (prefix / "bin/lirn-desktop").string() + "\" %F"),
            std::string::npos)
      << entry;

  in_own_network_namespace([&] {
    BridgeHome user;
    user.program = prefix / "bin/lirn-bridge";
    user.env = without_asset_dir(user.env);
    user.enable();
    expect_link_serves_page(user, user.run({"url", "notes/a.md"}));
  });
}

}  // namespace
}  // namespace lirn::bridge::cli
