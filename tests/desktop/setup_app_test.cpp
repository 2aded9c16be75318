#include "desktop/setup_app.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "desktop/bridge_supervisor.h"
#include "desktop/managed_states.h"
#include "desktop/shell_hooks.h"
#include "desktop/states/bridge_state.h"
#include "desktop/states/opened_documents_state.h"
#include "fake_app.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

using desktop::AgentBridgeLaunchSettings;
using desktop::StepResult;

// Installs recording hooks for one test and removes them afterwards.
struct HookedSetup : ::testing::Test {
  HookedSetup() {
    // Detached threads may still hold the app after a test: it is never freed.
    app = &FakeApp::lasting();
    desktop::register_managed_states(app->states());
    auto& hooks = desktop::shell_hooks();
    hooks.build_app_menu = [this](framework::AppHandle&, const desktop::MenuRequest& request) -> StepResult {
      record("menu " + request.theme_mode + " kind=" + std::to_string(static_cast<int>(request.kind)) +
             " recent=" + std::to_string(request.recent_documents.size()) +
             " reopen=" + std::to_string(request.can_reopen_closed_tab));
      if (menu_error) return std::unexpected(*menu_error);
      return {};
    };
    hooks.apply_mica_backdrop = [this](framework::AppHandle&, std::string_view label) {
      record("mica " + std::string(label));
    };
    hooks.load_or_migrate_agent_bridge_settings =
        [this](framework::AppHandle&) -> std::expected<AgentBridgeLaunchSettings, std::string> {
      record("settings");
      if (!settings) return std::unexpected("Agent Bridge settings directory unavailable: x");
      return *settings;
    };
    hooks.start_in_app_bridge_at_launch = step("start");
    hooks.reconcile_agent_bridge = step("reconcile");
    hooks.refresh_bridge_helper = step("refresh");
    hooks.ensure_in_app_bridge = step("ensure");
    hooks.restore_session = [this](framework::AppHandle&) { record("restore"); };
  }
  ~HookedSetup() override { desktop::shell_hooks() = {}; }

  std::function<StepResult(framework::AppHandle&)> step(std::string name) {
    return [this, name](framework::AppHandle&) -> StepResult {
      record(name);
      return {};
    };
  }
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::expected<void, std::string> run_setup(std::vector<std::string> argv = {"lirn-desktop"}) {
    desktop::SetupOptions options;
    options.reveal_deadline = std::chrono::milliseconds(20);
    options.start_supervisor = false;
    return desktop::setup_app(*app, argv, options);
  }

  FakeApp* app;
  std::mutex mutex;
  std::vector<std::string> calls;
  std::optional<std::string> menu_error;
  std::optional<AgentBridgeLaunchSettings> settings = AgentBridgeLaunchSettings{true, false};
};

TEST_F(HookedSetup, StepsRunInOrderAndTheMainWindowIsRevealedByTheDeadline) {
  auto main = app->add_window("main");
  ScopedTempDir dir;
  write_file(dir / "a.md", "# a");
  ASSERT_TRUE(run_setup({"lirn-desktop", (dir / "a.md").string(), "--verbose", (dir / "b.png").string()}));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "mica main",
                                                   "settings", "start", "reconcile", "refresh", "restore"}));
  auto& opened = app->states().try_get<desktop::OpenedDocumentsState>()->value;
  EXPECT_EQ(opened.pending, std::vector<std::string>{(dir / "a.md").string()});
  EXPECT_FALSE(opened.launched);
  ASSERT_TRUE(eventually([&] { return main->shows == 1; }));
  EXPECT_EQ(main->focuses, 1);
}

TEST_F(HookedSetup, TheBridgeStartsOnlyWhenEnabledWithoutAnIssue) {
  app->add_window("main");
  const std::optional<AgentBridgeLaunchSettings> cases[] = {
      AgentBridgeLaunchSettings{false, false}, AgentBridgeLaunchSettings{true, true}, std::nullopt};
  for (const auto& c : cases) {
    settings = c;
    calls.clear();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(recorded(), (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "mica main",
                                                     "settings", "reconcile", "refresh", "restore"}));
  }
}

TEST_F(HookedSetup, AFailedMenuBuildAbortsSetup) {
  menu_error = "menu broke";
  auto result = run_setup();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "menu broke");
  EXPECT_EQ(recorded(), std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0"});
}

TEST_F(HookedSetup, WithoutAMainWindowBackdropAndRestoreAreSkipped) {
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "settings", "start",
                                                   "reconcile", "refresh"}));
  // The deadline still runs, and finds nothing to reveal.
  EXPECT_TRUE(eventually([&] { return app->main_calls.load() > 0; }));
}

TEST(Setup, StepsOfSubsystemsNotBuiltAreSkipped) {
  auto* app = &FakeApp::lasting();  // held by the deadline thread
  desktop::register_managed_states(app->states());
  auto main = app->add_window("main");
  desktop::SetupOptions options;
  options.reveal_deadline = std::chrono::milliseconds(1);
  options.start_supervisor = false;
  std::vector<std::string> argv = {"lirn-desktop"};
  EXPECT_TRUE(desktop::setup_app(*app, argv, options));
  EXPECT_TRUE(eventually([&] { return main->shows == 1; }));
}

struct SupervisorCase {
  AgentBridgeLaunchSettings settings;
  desktop::BridgeSlot slot;
  bool ensures;
};

TEST_F(HookedSetup, SupervisorEnsuresABridgeOnlyWhenNoneRunsHere) {
  const SupervisorCase cases[] = {
      {{true, false}, desktop::BridgeNotStarted{}, true},
      {{true, false}, desktop::BridgeServedElsewhere{}, true},
      {{true, false}, desktop::BridgeInProcess{}, false},
      {{false, false}, desktop::BridgeNotStarted{}, false},
      {{true, true}, desktop::BridgeNotStarted{}, false},
  };
  auto& bridge = *app->states().try_get<desktop::BridgeState>();
  for (const auto& c : cases) {
    settings = c.settings;
    bridge.slot = c.slot;
    calls.clear();
    desktop::bridge_supervisor_pass(*app);
    auto expected = c.ensures ? std::vector<std::string>{"settings", "ensure"} : std::vector<std::string>{"settings"};
    EXPECT_EQ(recorded(), expected) << c.slot.index();
  }
}

}  // namespace
}  // namespace lirn::test
