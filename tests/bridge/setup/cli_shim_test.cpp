/*
 * Exercises the small shell scripts that pass a command line on to the bridge helper: their text,
 * their install places, and how a file already standing there is judged. Two places are in play, a
 * fallback path derived from the data directory and a plain one in the user's bin directory. The
 * fixture points HOME at a temporary tree before a test runs, so an install writes there. Tests
 * then call the install or inspect functions and compare the returned states and record with the
 * files on disk.
 */
#include "bridge/setup/cli_shim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::test::read_file;
using lirn::test::write_file;

// The temporary directory is declared first because the paths below it are initialised from it, in
// declaration order.
struct ShimFixture : ::testing::Test {
  lirn::test::ScopedTempDir tmp;
  std::filesystem::path data = tmp / "data";
  std::filesystem::path home = tmp / "home";
  // The space in the folder name means a shim that left its target unquoted would fail to run the
  // helper.
  std::filesystem::path helper = tmp / "app dir/lirn-bridge";
  std::filesystem::path plain = home / ".local/bin/lirn-bridge";
  test::ScopedEnv env;
  void SetUp() override {
    // With the override cleared, the plain path follows from HOME. USERPROFILE goes too, so a test
    // that later unsets HOME has no home directory left.
    env.unset("LIRN_BRIDGE_CLI_INSTALL_DIR").unset("USERPROFILE").set("HOME", home.string());
    // The helper echoes its arguments, which lets a test see what came through the shim.
    write_file(helper, "#!/bin/sh\necho helper \"$@\"\n");
    std::filesystem::permissions(helper, std::filesystem::perms(0755));
  }
};

TEST(CliShimText, QuotesTheTargetForSh) {
  // A single quote cannot be escaped inside single quotes, so the text closes the string, adds an
  // escaped quote and opens a new string.
  EXPECT_EQ(cli_shim_text("/opt/it's here/lirn-bridge"),
            "#!/bin/sh\n# Lirn-managed Agent Bridge CLI shim\nexec '/opt/it'\\''s "
            "here/lirn-bridge' \"$@\"\n");
}

TEST_F(ShimFixture, InstalledShimsRunTheHelperWithTheirArguments) {
  auto report = install_cli_shims(data, helper);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->fallback.state, CliShimState::Current);
  EXPECT_EQ(report->plain.state, CliShimState::Current);
  EXPECT_EQ(report->record.state, InstallState::installed);
  EXPECT_EQ(report->record.path, plain.string());
  EXPECT_EQ(report->record.installedVersion, "0.2.10");
  EXPECT_TRUE(report->record.updatedAt.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(plain.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  const auto out = tmp / "out.txt";
  // The shell removes the quotes, the shim forwards both arguments, and echo joins them with
  // spaces into "helper url a b.md".
  const std::string command = "'" + plain.string() + "' url 'a b.md' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(out), "helper url a b.md\n");
}

TEST_F(ShimFixture, ForeignPlainCommandIsNeverOverwritten) {
  write_file(plain, "#!/bin/sh\necho mine\n");
  // A foreign file in the plain place does not make the install fail; the conflict is told through
  // the states in the report.
  auto report = install_cli_shims(data, helper);
  ASSERT_TRUE(report);
  EXPECT_EQ(read_file(plain), "#!/bin/sh\necho mine\n");
  EXPECT_EQ(report->plain.state, CliShimState::Unmanaged);
  EXPECT_TRUE(report->plainConflict);
  EXPECT_EQ(report->record.state, InstallState::repairRequired);
  EXPECT_EQ(report->record.path, plain.string());
  EXPECT_EQ(report->record.message,
            "Plain lirn-bridge command already exists and is not managed by Lirn.");
}

TEST_F(ShimFixture, StaleManagedShimsAreDetectedAndRewritten) {
  const auto fallback = fallback_cli_shim_path(data);
  struct Case {
    std::string name;
    std::string text;
  };
  // The last case has the mark in the middle of a line, and it still counts as managed, so the
  // file may be rewritten.
  const std::vector<Case> cases{
      // Names a target that merely starts with the expected one.
      {"longer target", cli_shim_text(helper.string() + ".old")},
      {"legacy id", cli_shim_text(helper) + "# com.tamsen.lirn\n"},
      {"mark quoted in prose", "see # Lirn-managed Agent Bridge CLI shim\nexec /elsewhere\n"},
  };
  for (const auto& c : cases) {
    write_file(fallback, c.text);
    // Made runnable so that the text alone accounts for the stale verdict.
    std::filesystem::permissions(fallback, std::filesystem::perms(0755));
    EXPECT_EQ(inspect_cli_shim(fallback, helper).state, CliShimState::ManagedStale) << c.name;
    ASSERT_TRUE(install_cli_shims(data, helper));
    EXPECT_EQ(read_file(fallback), cli_shim_text(helper)) << c.name;
  }
  // Right text but not runnable.
  std::filesystem::permissions(fallback, std::filesystem::perms(0644));
  EXPECT_EQ(inspect_cli_shim(fallback, helper).state, CliShimState::ManagedStale);
  // Without an expected target any managed shim is current.
  std::filesystem::permissions(fallback, std::filesystem::perms(0755));
  write_file(fallback, cli_shim_text("/somewhere/else"));
  EXPECT_EQ(inspect_cli_shim(fallback, std::nullopt).state, CliShimState::Current);
}

TEST_F(ShimFixture, NoHomeGivesUnavailableWithTheFallbackPath) {
  env.unset("HOME");
  auto report = inspect_cli_shims(data, helper, InstallRecord{});
  EXPECT_FALSE(report.plainPath);
  EXPECT_EQ(report.plain.state, CliShimState::Unavailable);
  EXPECT_EQ(report.plain.message, "Could not locate a user-local bin directory.");
  // The install succeeds with the fallback shim alone, yet the record asks for repair and names
  // the fallback path.
  ASSERT_TRUE(install_cli_shims(data, helper));
  report = inspect_cli_shims(data, helper, InstallRecord{});
  EXPECT_EQ(report.record.state, InstallState::repairRequired);
  EXPECT_EQ(report.record.path, fallback_cli_shim_path(data).string());
  ASSERT_TRUE(report.record.message);
  // The message is checked by its length in bytes, so rewording it can require a new number here.
  EXPECT_EQ(report.record.message->size(), 109u);
  EXPECT_FALSE(report.plainConflict);
}

TEST_F(ShimFixture, FoldersAtTheShimPaths) {
  // A folder in the plain place is reported as a read failure while the install as a whole
  // succeeds. The same obstacle in the fallback place, tried below, fails the install.
  std::filesystem::create_directories(plain);
  auto report = install_cli_shims(data, helper);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->plain.state, CliShimState::ReadFailed);
  EXPECT_TRUE(report->plain.message &&
              report->plain.message->starts_with("Could not read " + plain.string() + ": "));

  std::filesystem::create_directories(fallback_cli_shim_path(data / "other"));
  EXPECT_FALSE(install_cli_shims(data / "other", helper));
}

TEST_F(ShimFixture, RepairRecordKeepsALegacyRecordedPath) {
  InstallRecord previous;
  previous.path = "/old/com.tamsen.lirn/bin/lirn-bridge";
  previous.updatedAt = 42;
  // Nothing was installed in this test, so the fallback is missing; the earlier path and time are
  // carried into the repair record.
  auto report = inspect_cli_shims(data, helper, previous);
  EXPECT_EQ(report.record.state, InstallState::repairRequired);
  EXPECT_EQ(report.record.path, previous.path);
  EXPECT_EQ(report.record.updatedAt, 42u);
  EXPECT_EQ(report.record.message, "Lirn-managed fallback CLI shim is missing.");
}

TEST_F(ShimFixture, InstallDirOverrideWins) {
  env.set("LIRN_BRIDGE_CLI_INSTALL_DIR", (tmp / "custom").string());
  EXPECT_EQ(plain_cli_shim_path(), tmp / "custom/lirn-bridge");
}

}  // namespace
}  // namespace lirn::bridge::setup
