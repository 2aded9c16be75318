/*
 * Covers finding the helper program, recognising the browser files that belong to it, and turning
 * down a refresh. Environment variables and a temporary directory tree steer the lookups. Failures
 * come back as error text or as false.
 */
#include "bridge/setup/helper_lookup.h"

#include <gtest/gtest.h>

#include "bridge/records/discovery_record.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::test::write_file;

TEST(HelperLookup, OverrideMustNameAFile) {
  lirn::test::ScopedTempDir tmp;
  test::ScopedEnv env;
  // An empty value still counts as an override: the error ends after the colon instead of naming
  // the sibling program.
  env.set("LIRN_BRIDGE_HELPER_PATH", "");
  EXPECT_EQ(resolve_bridge_helper_path().error(), "Agent Bridge helper binary is missing: ");
  env.set("LIRN_BRIDGE_HELPER_PATH", tmp.path().string());
  EXPECT_EQ(resolve_bridge_helper_path().error(),
            "Agent Bridge helper binary is missing: " + tmp.path().string());
  write_file(tmp / "lirn-bridge", "x");
  env.set("LIRN_BRIDGE_HELPER_PATH", (tmp / "lirn-bridge").string());
  EXPECT_EQ(resolve_bridge_helper_path(), tmp / "lirn-bridge");
  env.unset("LIRN_BRIDGE_HELPER_PATH");
  // The test program is not named lirn-bridge: its sibling is looked for.
  auto self = own_executable_path();
  // The path is dereferenced below, so the test has to stop here if it could not be found.
  ASSERT_TRUE(self);
  EXPECT_EQ(
      resolve_bridge_helper_path().error(),
      "Agent Bridge helper binary is missing: " + (self->parent_path() / "lirn-bridge").string());
}

TEST(HelperLookup, BrowserAppLocations) {
  lirn::test::ScopedTempDir tmp;
  test::ScopedEnv env;
  env.unset("LIRN_BRIDGE_ALLOW_UNBUNDLED_HELPER");
  const auto helper = tmp / "app/bin/lirn-bridge";
  write_file(helper, "x");
  EXPECT_FALSE(helper_has_browser_app(helper));
  std::filesystem::create_directories(tmp /
                                      "app/bin/assets/index.html");  // a folder does not count
  EXPECT_FALSE(helper_has_browser_app(helper));
  // Both places are relative to the helper: a folder beside it, and Resources one level above its
  // bin folder.
  for (const char* place : {"app/bin/bridge-assets", "app/Resources/bridge-assets"}) {
    write_file(tmp / place / "index.html", "<html>");
    EXPECT_TRUE(helper_has_browser_app(helper)) << place;
    // Removed so that the next place has to succeed without help from this one.
    std::filesystem::remove(tmp / place / "index.html");
  }
  // The folder made earlier occupies this name and must go before a file can be written there.
  std::filesystem::remove(tmp / "app/bin/assets/index.html");
  write_file(tmp / "app/bin/assets/index.html", "<html>");
  EXPECT_TRUE(helper_has_browser_app(helper));
  std::filesystem::remove(tmp / "app/bin/assets/index.html");
  // Setting the variable is enough, even to an empty value, with no index.html left in the places
  // tried above.
  env.set("LIRN_BRIDGE_ALLOW_UNBUNDLED_HELPER", "");
  EXPECT_TRUE(helper_has_browser_app(helper));
}

TEST(HelperLookup, RefreshLeavesOtherOwnersAlone) {
  lirn::test::ScopedTempDir tmp;
  AgentBridgeSettings settings;
  settings.enabled = true;
  const auto helper = tmp / "no-such-helper";
  EXPECT_FALSE(refresh_helper_from_discovery(tmp.path(), settings, helper));  // no record
  // An app owner is left alone although its version differs, and a background helper is left alone
  // at version 0.2.10.
  for (auto [kind, version] :
       {std::pair{OwnerKind::app, "0.2.9"}, std::pair{OwnerKind::backgroundHelper, "0.2.10"}}) {
    BridgeRuntimeMetadata owner{kind, "x", version};
    ASSERT_TRUE(write_discovery_record(new_discovery_record(1, "r", "p", 1, owner),
                                       discovery_record_path(tmp.path())));
    EXPECT_FALSE(refresh_helper_from_discovery(tmp.path(), settings, helper));
  }
  // A failed directory lookup is passed in as the argument, and its text is kept after the prefix.
  EXPECT_EQ(refresh_bridge_helper(std::unexpected(std::string("x"))).error(),
            "Agent Bridge settings directory unavailable: x");
}

}  // namespace
}  // namespace lirn::bridge::setup
