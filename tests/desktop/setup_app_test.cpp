#include "desktop/setup_app.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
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

// Records every start-up step; the supervisor's hooks are installed for one
// test and removed afterwards.
struct HookedSetup : ::testing::Test {
  HookedSetup() {
    // The tests look states up with try_get and use the result unchecked, so registration has to
    // come before anything else.
    desktop::register_managed_states(app.states());
    auto& hooks = desktop::shell_hooks();
    hooks.load_or_migrate_agent_bridge_settings = load_settings();
    hooks.ensure_in_app_bridge = step("ensure");
  }
  // The hooks outlive the fixture and their lambdas hold its this pointer, so they are emptied
  // before the members go away.
  ~HookedSetup() override { desktop::shell_hooks() = {}; }

  std::function<std::expected<AgentBridgeLaunchSettings, std::string>(framework::AppHandle&)>
  load_settings() {
    return [this](framework::AppHandle&) -> std::expected<AgentBridgeLaunchSettings, std::string> {
      record("settings");
      // An empty settings member plays a load that failed.
      if (!settings) return std::unexpected("Agent Bridge settings directory unavailable: x");
      return *settings;
    };
  }

  desktop::SetupSteps steps() {
    // The six required steps go through the constructor, which throws if one is empty; the
    // backdrop is set afterwards as a plain member.
    desktop::SetupSteps made(
        [this](framework::AppHandle&, const desktop::MenuRequest& request) -> StepResult {
          // The request is flattened into one string so that a single comparison covers its
          // fields; the flag prints as 0 or 1. It is recorded before the error check, so a failing
          // menu build still leaves its entry.
          record("menu " + request.theme_mode +
                 " kind=" + std::to_string(static_cast<int>(request.kind)) +
                 " recent=" + std::to_string(request.recent_documents.size()) +
                 " reopen=" + std::to_string(request.can_reopen_closed_tab));
          if (menu_error) return std::unexpected(*menu_error);
          return {};
        },
        load_settings(), step("start"), step("reconcile"), step("refresh"),
        [this](framework::AppHandle&) { record("restore"); });
    made.apply_backdrop = [this](framework::AppHandle&, std::string_view label) {
      record("mica " + std::string(label));
    };
    return made;
  }

  std::function<StepResult(framework::AppHandle&)> step(std::string name) {
    // The name is captured by value because the returned function runs long after this parameter
    // is gone.
    return [this, name](framework::AppHandle&) -> StepResult {
      record(name);
      return {};
    };
  }
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Returns a copy taken under the lock, so a test can compare it while a pass is still adding
  // entries.
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::expected<void, std::string> run_setup(std::vector<std::string> argv = {"lirn-desktop"}) {
    desktop::SetupOptions options;
    options.reveal_deadline = std::chrono::milliseconds(20);
    // A running supervisor would add its own "settings" and "ensure" entries at unpredictable
    // places in the list.
    options.start_supervisor = false;
    return desktop::setup_app(app, argv, steps(), options);
  }

  FakeApp app;
  std::mutex mutex;
  std::vector<std::string> calls;
  std::optional<std::string> menu_error;
  // The first flag enables the bridge and the second reports an issue; this default is the one
  // combination here that lets it start.
  std::optional<AgentBridgeLaunchSettings> settings = AgentBridgeLaunchSettings{true, false};
};

TEST_F(HookedSetup, StepsRunInOrderAndTheMainWindowIsRevealedByTheDeadline) {
  auto main = app.add_window("main");
  ScopedTempDir dir;
  // Only a.md is created. Of the four arguments it alone becomes a pending document; the program
  // name, the option and b.png are left out.
  write_file(dir / "a.md", "# a");
  ASSERT_TRUE(
      run_setup({"lirn-desktop", (dir / "a.md").string(), "--verbose", (dir / "b.png").string()}));
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "mica main", "settings",
                                      "start", "reconcile", "refresh", "restore"}));
  auto opened = app.states().try_get<desktop::OpenedDocumentsState>()->value.snapshot();
  EXPECT_EQ(opened.pending, std::vector<std::string>{(dir / "a.md").string()});
  EXPECT_FALSE(opened.launched);
  // The reveal comes from the deadline after setup has returned, so it has to be waited for.
  ASSERT_TRUE(eventually([&] { return main->shows == 1; }));
  EXPECT_EQ(main->focuses, 1);
}

TEST_F(HookedSetup, TheBridgeStartsOnlyWhenEnabledWithoutAnIssue) {
  app.add_window("main");
  // Disabled, enabled with an issue, and settings that could not be loaded. Each drops just the
  // "start" step: setup still succeeds and goes on with reconcile.
  const std::optional<AgentBridgeLaunchSettings> cases[] = {
      AgentBridgeLaunchSettings{false, false}, AgentBridgeLaunchSettings{true, true}, std::nullopt};
  for (const auto& c : cases) {
    settings = c;
    calls.clear();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "mica main",
                                        "settings", "reconcile", "refresh", "restore"}));
  }
}

TEST_F(HookedSetup, AFailedMenuBuildAbortsSetup) {
  menu_error = "menu broke";
  auto result = run_setup();
  // The menu comes first and its error is passed on unchanged; not even the settings are read
  // after it.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "menu broke");
  EXPECT_EQ(recorded(), std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0"});
}

TEST_F(HookedSetup, WithoutAMainWindowBackdropAndRestoreAreSkipped) {
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"menu dark kind=0 recent=0 reopen=0", "settings",
                                                  "start", "reconcile", "refresh"}));
  // The deadline still runs, and finds nothing to reveal.
  EXPECT_TRUE(eventually([&] { return app.main_calls.load() > 0; }));
}

TEST_F(HookedSetup, AStepWithoutABodyIsRefusedWhenTheStepsAreMade) {
  // Tries the first and the last required step, so the check cannot stop short of either end of
  // the argument list.
  EXPECT_THROW(desktop::SetupSteps(nullptr, load_settings(), step("start"), step("reconcile"),
                                   step("refresh"), [](framework::AppHandle&) {}),
               std::invalid_argument);
  EXPECT_THROW(
      desktop::SetupSteps(
          [](framework::AppHandle&, const desktop::MenuRequest&) -> StepResult { return {}; },
          load_settings(), step("start"), step("reconcile"), step("refresh"), nullptr),
      std::invalid_argument);
  // The steps of the real program pass the same check, so none of them is empty.
  EXPECT_NO_THROW(desktop::program_setup_steps());
}

TEST_F(HookedSetup, TheSupervisorPassesUntilItIsStopped) {
  settings = AgentBridgeLaunchSettings{true, false};
  ASSERT_TRUE(desktop::start_bridge_supervisor(app, std::chrono::milliseconds(1)));
  // No bridge runs in this process, so each pass records "settings" and "ensure": four entries
  // mean the loop came round a second time.
  ASSERT_TRUE(eventually([&] { return recorded().size() >= 4; }));  // two passes at least
  desktop::stop_bridge_supervisor(app);  // joins: no pass runs past this line
}

// One supervisor pass: the settings it loads, the bridge slot it finds, and whether it should call
// the ensure hook.
struct SupervisorCase {
  AgentBridgeLaunchSettings settings;
  desktop::BridgeSlot slot;
  bool ensures;
};

TEST_F(HookedSetup, SupervisorEnsuresABridgeOnlyWhenNoneRunsHere) {
  // A bridge served elsewhere counts like one not started, so the pass still tries to ensure one
  // here; only an in-process bridge makes that needless. Disabled settings or an issue rule it out
  // whatever the slot holds.
  const SupervisorCase cases[] = {
      {{true, false}, desktop::BridgeNotStarted{}, true},
      {{true, false}, desktop::BridgeServedElsewhere{}, true},
      {{true, false}, desktop::BridgeInProcess{}, false},
      {{false, false}, desktop::BridgeNotStarted{}, false},
      {{true, true}, desktop::BridgeNotStarted{}, false},
  };
  auto& bridge = *app.states().try_get<desktop::BridgeState>();
  for (const auto& c : cases) {
    settings = c.settings;
    bridge.slot.with([&](desktop::BridgeSlot& slot) { slot = c.slot; });
    calls.clear();
    // Called directly on the test's thread, so the list is complete when it returns.
    desktop::bridge_supervisor_pass(app);
    auto expected = c.ensures ? std::vector<std::string>{"settings", "ensure"}
                              : std::vector<std::string>{"settings"};
    EXPECT_EQ(recorded(), expected) << c.slot.index();
  }
}

}  // namespace
}  // namespace lirn::test
