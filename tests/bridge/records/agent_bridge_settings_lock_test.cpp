// Two processes doing load-modify-save of agent_bridge.json at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/records/agent_bridge_settings.h"
#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

// Each process adds 1 to the same counter 150 times. If one loaded the file between the other's
// load and save, an increment would vanish and the total would fall below 300.
TEST(AgentBridgeSettingsLock, ConcurrentUpdatesFromTwoProcessesLoseNothing) {
  lirn::test::ScopedTempDir tmp;
  const auto dir = tmp / "co.corvath.lirn";
  // Stored before the fork, so both children start from an existing file.
  ASSERT_TRUE(store_agent_bridge_settings(dir, AgentBridgeSettings{}));
  constexpr int kProcesses = 2;
  constexpr int kUpdates = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test, so failures are counted
      // and passed on as the exit status. The child leaves through _exit and never runs the
      // parent's checks below.
      int failures = 0;
      for (int i = 0; i < kUpdates; ++i) {
        auto done = update_agent_bridge_settings(
            dir, [](LoadedAgentBridgeSettings& loaded) -> std::expected<bool, std::string> {
              if (loaded.issue) return std::unexpected(loaded.issue->message);
              loaded.settings.lastSetupAttemptedAt =
                  loaded.settings.lastSetupAttemptedAt.value_or(0) + 1;
              return true;
            });
        if (!done) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto loaded = load_agent_bridge_settings(dir / "agent_bridge.json");
  ASSERT_FALSE(loaded.issue);
  EXPECT_EQ(loaded.settings.lastSetupAttemptedAt, kProcesses * kUpdates);
}

// Returning false is a success that skips the save, so no file appears; an error is handed back to
// the caller unchanged.
TEST(AgentBridgeSettingsLock, ChangeThatDeclinesSavesNothing) {
  lirn::test::ScopedTempDir tmp;
  auto done = update_agent_bridge_settings(
      tmp.path(),
      [](LoadedAgentBridgeSettings&) -> std::expected<bool, std::string> { return false; });
  ASSERT_TRUE(done);
  EXPECT_FALSE(std::filesystem::exists(tmp / "agent_bridge.json"));
  auto refused = update_agent_bridge_settings(
      tmp.path(), [](LoadedAgentBridgeSettings&) -> std::expected<bool, std::string> {
        return std::unexpected(std::string("no"));
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no");
}

}  // namespace
}  // namespace lirn::bridge
