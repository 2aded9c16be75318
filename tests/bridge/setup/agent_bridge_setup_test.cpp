// Setup, repair, reconciliation and disable against a temp home: real shim,
// skill and autostart files; the helper start and login-item removal are
// recorded or made to fail through the services.

#include "bridge/setup/agent_bridge_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"
#include "bridge/setup/cli_shim.h"
#include "bridge/setup/login_item.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

namespace fs = std::filesystem;

// A throwaway user account for one test. Members are initialised in the order they are declared,
// so tmp has to stay first for the paths built from it. The spawn callback captures this, so the
// object must stay where it was constructed and not be copied or moved.
struct SetupHome {
  lirn::test::ScopedTempDir tmp;
  fs::path home = tmp / "home";
  fs::path app_data = tmp / "data" / "co.corvath.lirn";
  fs::path helper = tmp / "bin" / "lirn-bridge";
  fs::path settings_file = app_data / "agent_bridge.json";
  test::ScopedEnv env;
  // Program paths passed to the spawn callback, in call order. Tests clear it after the first
  // setup so that what remains belongs to the step under test.
  std::vector<std::string> spawned;
  std::vector<std::string> removed;
  SetupServices services = default_setup_services();

  SetupHome() {
    // Having this directory is what makes the Claude client count as detected; nothing similar is
    // made for Cursor, which is why its record stays notDetected.
    fs::create_directories(home / ".claude");
    lirn::test::write_file(helper, "#!/bin/sh\n");
    ::chmod(helper.c_str(), 0755);
    // The browser app is looked for relative to the helper, in share next to bin. Without this
    // page setup refuses to run, as the test that deletes share shows.
    lirn::test::write_file(tmp / "share" / "lirn" / "web" / "index.html", "<!doctype html>");
    // Points every location at the temp directory and clears the overrides, so that values from
    // the developer's own shell cannot redirect a write into the real home. The proxy path names a
    // file that is not created here.
    env.set("HOME", home.string())
        .set("XDG_DATA_HOME", (tmp / "data").string())
        .set("XDG_CONFIG_HOME", (tmp / "config").string())
        .set("LIRN_BRIDGE_HELPER_PATH", helper.string())
        .set("LIRN_LOCAL_PROXY_PATH", (tmp / "no-proxy").string())
        .unset("USERPROFILE")
        .unset("LIRN_BRIDGE_CLI_INSTALL_DIR")
        .unset("LIRN_CODEX_SKILLS_DIR")
        .unset("LIRN_CLAUDE_SKILLS_DIR")
        .unset("LIRN_CURSOR_SKILLS_DIR")
        .unset("LIRN_BRIDGE_ALLOW_UNBUNDLED_HELPER");
    services.spawn_helper = [this](const fs::path& program, const fs::path&) {
      spawned.push_back(program);
    };
    // Answers false without looking at its arguments, so no real helper is contacted.
    services.refresh_helper = [](const fs::path&, const AgentBridgeSettings&, const fs::path&) {
      return false;
    };
  }

  // Reads the settings back from disk, so tests judge what was saved and not a value held in
  // memory. Each call also checks that the file loads without an issue.
  AgentBridgeSettings stored() const {
    auto loaded = load_agent_bridge_settings(settings_file);
    EXPECT_FALSE(loaded.issue) << loaded.issue->message;
    return loaded.settings;
  }
  fs::path plain_shim() const { return home / ".local" / "bin" / "lirn-bridge"; }
  // Lies below the XDG_CONFIG_HOME set in the constructor; the file name comes from the login item
  // code, so both sides agree on it.
  fs::path autostart() const {
    return tmp / "config" / "autostart" / std::string(kLoginItemFileName);
  }
};

TEST(AgentBridgeSetup, FirstSetupInstallsEverythingAndTurnsStartAtLoginOn) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  const auto s = h.stored();
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.startAtLogin);
  EXPECT_TRUE(s.backgroundHelperMigrated);
  EXPECT_TRUE(s.onboardingSeen);
  ASSERT_TRUE(s.setupCompletedAt);
  // Both times come out equal after a successful run; a completed time that differs from the
  // attempt would point to another run.
  EXPECT_EQ(s.setupCompletedAt, s.lastSetupAttemptedAt);
  EXPECT_EQ(s.cliShim.state, InstallState::installed);
  EXPECT_EQ(s.loginItem.state, InstallState::installed);
  EXPECT_EQ(s.prettyUrl.state, InstallState::notDetected);
  EXPECT_EQ(s.prettyUrl.message, "Lirn local links are managed by Lirn.");
  ASSERT_EQ(s.clients.size(), 3u);
  EXPECT_EQ(s.clients[0].state, InstallState::installed);  // codex: always under ~/.codex
  EXPECT_EQ(s.clients[1].state, InstallState::installed);  // ~/.claude exists
  EXPECT_EQ(s.clients[2].state, InstallState::notDetected);
  EXPECT_TRUE(fs::exists(h.plain_shim()));
  EXPECT_TRUE(fs::exists(h.home / ".claude" / "skills" / "lirn" / "SKILL.md"));
  EXPECT_TRUE(fs::exists(h.autostart()));
  // Comparing whole vectors proves one start as well as the right program: a second spawn would
  // fail here.
  EXPECT_EQ(h.spawned, std::vector<std::string>{h.helper.string()});
}

// The first setup leaves backgroundHelperMigrated set, and that is what lets the second run
// respect a stored startAtLogin of false. Compare the malformed-settings test, where the flag is
// missing and the same call turns start at login on.
TEST(AgentBridgeSetup, RepairKeepsTheUsersStartAtLoginOffAndStartsNoHelper) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  ASSERT_TRUE(set_background_helper(h.app_data, false, h.services));
  EXPECT_FALSE(fs::exists(h.autostart()));
  // Drops the start recorded by the first setup; otherwise the final emptiness check could not
  // speak for the repair alone.
  h.spawned.clear();
  fs::remove(h.plain_shim());

  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));  // repair
  const auto s = h.stored();
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.startAtLogin);
  EXPECT_EQ(s.loginItem.state, InstallState::disabled);
  EXPECT_TRUE(fs::exists(h.plain_shim()));
  EXPECT_FALSE(fs::exists(h.autostart()));
  EXPECT_TRUE(h.spawned.empty());
}

// The browser app check has to precede every write. Even the app data directory must be absent
// afterwards, and so must .codex, which a successful setup creates without being asked.
TEST(AgentBridgeSetup, HelperWithoutBrowserAppFailsBeforeWritingAnything) {
  SetupHome h;
  fs::remove_all(h.tmp / "share");
  auto done = perform_agent_bridge_setup(h.app_data, h.services);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), kNoBrowserAppMessage);
  EXPECT_FALSE(fs::exists(h.app_data));
  EXPECT_FALSE(fs::exists(h.plain_shim()));
  EXPECT_FALSE(fs::exists(h.autostart()));
  EXPECT_FALSE(fs::exists(h.home / ".codex"));
}

// The text breaks off inside the word true, so nothing in it can be kept. Setup replaces such a
// file because the user asked for the bridge; reconcile leaves a broken file untouched.
TEST(AgentBridgeSetup, MalformedSettingsAreReplacedByDefaultsPlusTheSetupMembers) {
  SetupHome h;
  lirn::test::write_file(h.settings_file, R"({"version":1,"enabled":tru)");
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  const auto s = h.stored();
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.startAtLogin);  // the defaults are not migrated: a first setup
  EXPECT_EQ(s.cliShim.state, InstallState::installed);
}

TEST(AgentBridgeSetup, UnavailableDirectoryIsNamed) {
  SetupHome h;
  AppDataDir none = std::unexpected(std::string("no data directory for this user"));
  // The four calls run while the list is being built, before the loop body starts. Each must put
  // the same prefix before the reason carried by the directory value, so the user sees why no
  // directory was found.
  for (auto done : {perform_agent_bridge_setup(none, h.services),
                    perform_agent_bridge_disable(none, h.services), approve_local_links(none),
                    set_background_helper(none, true, h.services)}) {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(),
              "Agent Bridge settings directory unavailable: no data directory for this user");
  }
}

// Reconcile may save only when a record has changed. Comparing contents alone would miss a rewrite
// with equal values, so the file time is compared too.
TEST(AgentBridgeReconcile, MatchingRecordsSaveNothing) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  const auto before = h.stored();
  // Move the file's time back so any rewrite shows.
  const auto old_time = fs::last_write_time(h.settings_file) - std::chrono::hours(1);
  fs::last_write_time(h.settings_file, old_time);
  h.spawned.clear();

  ASSERT_TRUE(reconcile_agent_bridge(h.app_data, h.services));
  EXPECT_EQ(fs::last_write_time(h.settings_file), old_time);
  EXPECT_EQ(h.stored(), before);
  EXPECT_EQ(h.spawned.size(), 1u);  // enabled with start at login: the helper starts
}

TEST(AgentBridgeReconcile, RestoresADeletedShimAndMigratesOldSettings) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  auto s = h.stored();
  // Puts the settings back to a state from before the migration. With this flag false, the stored
  // startAtLogin of false is not taken as the user's choice, and reconcile turns it on.
  s.backgroundHelperMigrated = false;
  s.startAtLogin = false;
  s.setupCompletedAt.reset();
  ASSERT_TRUE(store_agent_bridge_settings(h.app_data, s));
  // Removes the copy under the app data directory, not the plain command in the home, so the
  // restored file shows that reconcile looks after this one as well.
  fs::remove(fallback_cli_shim_path(h.app_data));

  ASSERT_TRUE(reconcile_agent_bridge(h.app_data, h.services));
  const auto after = h.stored();
  EXPECT_TRUE(fs::exists(fallback_cli_shim_path(h.app_data)));
  EXPECT_EQ(after.cliShim.state, InstallState::installed);
  EXPECT_TRUE(after.startAtLogin);
  EXPECT_TRUE(after.backgroundHelperMigrated);
  EXPECT_TRUE(after.setupCompletedAt);
}

// The user's own script sits where the plain command belongs. Its bytes must survive, and the shim
// record must stop saying installed so that the conflict becomes visible.
TEST(AgentBridgeReconcile, ForeignPlainCommandIsRecordedNotReplaced) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  lirn::test::write_file(h.plain_shim(), "#!/bin/sh\necho mine\n");
  ASSERT_TRUE(reconcile_agent_bridge(h.app_data, h.services));
  EXPECT_EQ(lirn::test::read_file(h.plain_shim()), "#!/bin/sh\necho mine\n");
  EXPECT_NE(h.stored().cliShim.state, InstallState::installed);
}

// Covers a readable file with the bridge off and one that is not JSON. The text is compared byte
// for byte, so even tidying the format would fail. The first text also shows that startAtLogin
// starts no helper while enabled is false.
TEST(AgentBridgeReconcile, OffOrBrokenSettingsAreLeftAlone) {
  for (std::string text :
       {std::string(R"({"version":1,"enabled":false,"startAtLogin":true,"onboardingSeen":false})"),
        std::string("{not json")}) {
    SetupHome h;
    lirn::test::write_file(h.settings_file, text);
    ASSERT_TRUE(reconcile_agent_bridge(h.app_data, h.services));
    EXPECT_EQ(lirn::test::read_file(h.settings_file), text);
    EXPECT_FALSE(fs::exists(h.plain_shim()));
    EXPECT_TRUE(h.spawned.empty());
  }
}

// Fixes the order inside disable: the off state is saved first, then the login item is removed,
// then the running bridge is stopped. With removal failing as "busy", the caller gets that error,
// the settings already say off, and the stop callback is not reached.
TEST(AgentBridgeDisable, FailingLoginItemRemovalStillLeavesTheBridgeOff) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  bool stopped = false;
  h.services.remove_login_item = [] {
    return std::expected<void, std::string>(std::unexpected(std::string("busy")));
  };
  h.services.stop_in_app_bridge = [&] { stopped = true; };
  auto done = perform_agent_bridge_disable(h.app_data, h.services);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "busy");
  const auto s = h.stored();
  EXPECT_FALSE(s.enabled);
  EXPECT_FALSE(s.startAtLogin);
  EXPECT_EQ(s.loginItem.state, InstallState::disabled);
  EXPECT_EQ(s.localLinks.state, LocalLinksState::disabled);
  EXPECT_EQ(s.localLinks.message, "Available after Agent Bridge setup.");
  EXPECT_EQ(s.prettyUrl.state, InstallState::disabled);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(s.cliShim.state, InstallState::installed);  // the installed pieces stay
}

// The counterpart with the default removal: the autostart file goes and the stop callback runs,
// while the command stays installed for a later setup.
TEST(AgentBridgeDisable, RemovesTheAutostartEntryAndStopsTheBridge) {
  SetupHome h;
  ASSERT_TRUE(perform_agent_bridge_setup(h.app_data, h.services));
  bool stopped = false;
  h.services.stop_in_app_bridge = [&] { stopped = true; };
  ASSERT_TRUE(perform_agent_bridge_disable(h.app_data, h.services));
  EXPECT_FALSE(fs::exists(h.autostart()));
  EXPECT_TRUE(fs::exists(h.plain_shim()));
  EXPECT_TRUE(stopped);
}

// With no settings file the bridge counts as off, so both switches refuse. The last check makes
// sure a refusal does not leave a default file behind.
TEST(AgentBridgeSwitches, RefusedWhileOffAndNothingSaved) {
  SetupHome h;
  auto background = set_background_helper(h.app_data, true, h.services);
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error(),
            "Enable Agent Bridge before changing background link availability.");
  auto approve = approve_local_links(h.app_data);
  ASSERT_FALSE(approve);
  EXPECT_EQ(approve.error(), "Enable Agent Bridge before approving polished local links.");
  EXPECT_FALSE(fs::exists(h.settings_file));
}

// The whole record is compared with the defaults plus one flag, so any other member changed along
// the way fails the test.
TEST(AgentBridgeSwitches, OnboardingSeenOnAMalformedFileGivesDefaultsWithTheFlag) {
  SetupHome h;
  lirn::test::write_file(h.settings_file, "[1,2");
  ASSERT_TRUE(mark_agent_bridge_onboarding_seen(h.app_data));
  auto expected = AgentBridgeSettings{};
  expected.onboardingSeen = true;
  EXPECT_EQ(h.stored(), expected);
}

}  // namespace
}  // namespace lirn::bridge::setup
