/*
 * Checks how stored settings turn into the rows shown to the user. One entry point reads the
 * settings from a directory, another works on settings already in memory, and a third also looks
 * at the discovery record and asks a callback who holds a port. Rows have a fixed order, and a
 * problem that concerns the whole bridge adds a row in front, which shifts the later indexes by
 * one.
 */
#include "bridge/setup/agent_bridge_status.h"

#include <gtest/gtest.h>

#include "bridge/records/discovery_record.h"
#include "bridge/setup/bridge_ownership.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

namespace fs = std::filesystem;

// Keeps the row order, so comparing the result checks the order as well as the names.
std::vector<std::string> labels(const AgentBridgeStatus& status) {
  std::vector<std::string> out;
  for (const auto& row : status.rows) out.push_back(row.label);
  return out;
}

// A baseline in which every row is ready; tests then spoil one part and watch the matching row.
// The completion time only has to be present. The clients go in as codex, claude, cursor, and the
// index-based edits further down depend on that.
LoadedAgentBridgeSettings enabled_settings() {
  LoadedAgentBridgeSettings loaded;
  loaded.settings.enabled = true;
  loaded.settings.setupCompletedAt = 1;
  loaded.settings.cliShim.state = InstallState::installed;
  for (auto client : {AgentClient::codex, AgentClient::claude, AgentClient::cursor}) {
    ClientInstallRecord record;
    record.client = client;
    record.state = InstallState::installed;
    loaded.settings.clients.push_back(record);
  }
  return loaded;
}

TEST(AgentBridgeStatus, NoFileGivesFiveDisabledRows) {
  lirn::test::ScopedTempDir tmp;
  auto status = agent_bridge_status(tmp.path());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->enabled);
  EXPECT_FALSE(status->repairRequired);
  EXPECT_FALSE(status->issue);
  EXPECT_EQ(labels(*status),
            (std::vector<std::string>{"Background bridge", "Lirn command", "Codex skill",
                                      "Claude skill", "Cursor integration"}));
  for (const auto& row : status->rows) {
    EXPECT_EQ(row.state, StatusRowState::disabled);
    EXPECT_FALSE(row.action);
  }
  EXPECT_EQ(status->rows[1].detail, "Installed when you turn this on.");
  // Asking for the status must not create the settings file it failed to find.
  EXPECT_FALSE(fs::exists(tmp.path() / "agent_bridge.json"));
}

TEST(AgentBridgeStatus, MalformedFileAddsARepairRowFirst) {
  lirn::test::ScopedTempDir tmp;
  lirn::test::write_file(tmp / "agent_bridge.json", "{");
  auto status = agent_bridge_status(tmp.path());
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->issue);
  EXPECT_EQ(status->issue->kind, SettingsIssueKind::malformed);
  EXPECT_FALSE(status->enabled);
  EXPECT_TRUE(status->repairRequired);
  // The five usual rows remain, with the repair row placed before them.
  ASSERT_EQ(status->rows.size(), 6u);
  EXPECT_EQ(status->rows[0].label, "Agent Bridge settings");
  EXPECT_EQ(status->rows[0].action, StatusRowAction::repair);
}

TEST(AgentBridgeStatus, RowsFollowTheRecords) {
  auto ready = status_from_settings(enabled_settings());
  EXPECT_FALSE(ready.repairRequired);
  for (const auto& row : ready.rows) EXPECT_EQ(row.state, StatusRowState::ready) << row.label;

  auto unfinished = enabled_settings();
  unfinished.settings.setupCompletedAt.reset();
  auto status = status_from_settings(unfinished);
  EXPECT_EQ(status.rows[0].state, StatusRowState::repairRequired);
  EXPECT_EQ(status.rows[0].detail, "Setup has not completed yet.");
  EXPECT_TRUE(status.repairRequired);

  // Spoils three parts at once. A disabled command record shows a fixed text in place of its own
  // message. After the claude entry is erased, index 0 is still codex, and its row offers an
  // install. The claude row keeps its place as notDetected, so rows are matched by client and not
  // by position in the list.
  auto odd = enabled_settings();
  odd.settings.cliShim =
      InstallRecord{InstallState::disabled, std::nullopt, std::nullopt, std::nullopt, "ignored"};
  odd.settings.clients.erase(odd.settings.clients.begin() + 1);  // no claude entry
  odd.settings.clients[0].state = InstallState::notInstalled;
  status = status_from_settings(odd);
  EXPECT_EQ(status.rows[1].detail, "Available after setup.");
  EXPECT_EQ(status.rows[2].state, StatusRowState::notInstalled);
  EXPECT_EQ(status.rows[2].action, StatusRowAction::install);
  EXPECT_EQ(status.rows[3].state, StatusRowState::notDetected);
  EXPECT_EQ(status.rows[3].detail, "Not detected on this computer.");
  EXPECT_FALSE(status.rows[3].action);
  EXPECT_TRUE(status.repairRequired);
}

TEST(AgentBridgeStatus, WaitingRowOnlyWhenTheBridgeIsOffItsPort) {
  lirn::test::ScopedTempDir tmp;
  test::ScopedEnv env;
  // Keeps the machine's real home and helper out of the result by naming places that are not
  // created.
  env.set("HOME", (tmp / "home").string())
      .set("LIRN_BRIDGE_HELPER_PATH", (tmp / "missing-helper").string());
  const std::string tail =
      " in the way of Lirn links. Links you made before will open again once it quits; new links "
      "work now.";
  struct Case {
    std::uint16_t port;
    std::optional<std::string> owner;
    std::optional<std::string> detail;  // none: no waiting row
  };
  // Port 9899 means the bridge had to move, so a waiting row names the blocking app, or "Another
  // app" when the owner is unknown. On 9898 the bridge has its usual port, and the row is absent
  // even though the callback still answers nginx.
  for (const auto& c :
       {Case{9899, std::nullopt, "Another app is" + tail}, Case{9899, "nginx", "nginx is" + tail},
        Case{9898, "nginx", std::nullopt}}) {
    auto record = new_discovery_record(c.port, "r", "p", 1, in_app_bridge_owner());
    ASSERT_TRUE(write_discovery_record(record, discovery_record_path(tmp.path())));
    auto status = inspect_agent_bridge_status(enabled_settings(), tmp.path(),
                                              [&](std::uint16_t) { return c.owner; });
    if (!c.detail) {
      EXPECT_EQ(status.rows.size(), 5u);
      continue;
    }
    ASSERT_EQ(status.rows.size(), 6u);
    EXPECT_EQ(status.rows[0].label, "Lirn links");
    EXPECT_EQ(status.rows[0].state, StatusRowState::waiting);
    EXPECT_EQ(status.rows[0].detail, *c.detail);
    EXPECT_FALSE(status.rows[0].action);
  }
}

// Consumers get the keys in this exact order. The check is split in two because the rest of the
// settings object lies between the pieces and is not pinned here.
TEST(AgentBridgeStatus, SerializedKeysInOrder) {
  auto text = serialize_agent_bridge_status(status_from_settings(LoadedAgentBridgeSettings{}));
  EXPECT_TRUE(text.starts_with(R"({"settings":{"version":1,)")) << text;
  EXPECT_NE(
      text.find(
          R"(},"enabled":false,"repairRequired":false,"issue":null,"rows":[{"id":"backgroundBridge",)"
          R"("label":"Background bridge","state":"disabled","detail":"Set up Agent Bridge to start it on )"
          R"(demand.","action":null},)"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace lirn::bridge::setup
