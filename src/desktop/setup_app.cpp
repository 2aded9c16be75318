/*
 * Runs the start-up sequence in a fixed order: documents from the command line are queued, the
 * native menu is built, then come the backdrop, the Agent Bridge, session restore and the reveal
 * timer. The work itself sits in the callables of SetupSteps, which are checked for emptiness when
 * that object is constructed, so the sequence calls them unchecked. A menu or supervisor failure
 * ends the sequence at once, while bridge step failures are logged and the next step still runs.
 */
#include "desktop/setup_app.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/agent_bridge_hooks.h"
#include "desktop/app_menu.h"
#include "desktop/bridge_supervisor.h"
#include "desktop/command_line_documents.h"
#include "desktop/main_window.h"
#include "desktop/opened_documents.h"
#include "desktop/probe_dark_theme.h"
#include "desktop/startup_reveal.h"

namespace lirn::desktop {
namespace {

// Refuses an empty callable at construction, since calling an empty std::function later would
// throw std::bad_function_call in the middle of start-up.
template <class F>
F required(F step, const char* name) {
  if (!step) throw std::invalid_argument(std::string("setup step without a body: ") + name);
  return step;
}

void log_failure(const StepResult& done, std::string_view prefix) {
  if (!done) log_line(std::string(prefix) + done.error());
}

void queue_command_line_documents(AppRef app, std::span<const std::string> argv) {
  // The guard is needed because subspan(1) on an empty span is undefined; {"lirn", "a.md"} becomes
  // {"a.md"}.
  auto arguments = argv.empty() ? argv : argv.subspan(1);  // without the program
  queue_opened_documents(app, command_line_documents(arguments));
}

StepResult build_native_menu(AppRef app, const SetupSteps& steps) {
  // This first menu has no recent documents, no tab to reopen and no page accelerators, as no page
  // has sent any yet.
  MenuRequest menu{{}, probe_dark_theme() ? "dark" : "light", WindowKind::workspace, false, {}};
  return steps.build_app_menu(app, menu);
}

void apply_backdrop(AppRef app, const SetupSteps& steps, bool has_main) {
  // The backdrop is the one optional step and no constructor argument sets it, so it is tested
  // before the call.
  if (has_main && steps.apply_backdrop) steps.apply_backdrop(app, "main");
}

void start_agent_bridge(AppRef app, const SetupSteps& steps) {
  auto settings = steps.load_bridge_settings(app);
  // Settings that failed to load, are disabled or carry an issue skip only the launch start;
  // reconciliation and helper refresh below run in every case.
  if (settings && settings->enabled && !settings->has_issue) {
    log_failure(steps.start_bridge_at_launch(app), "bridge startup failed: ");
    trace_startup("Agent Bridge start");
  }
  log_failure(steps.reconcile_bridge(app), "Agent Bridge reconciliation failed: ");
  trace_startup("Agent Bridge reconciliation");
  log_failure(steps.refresh_bridge_helper(app), "Agent Bridge helper refresh failed: ");
  trace_startup("Agent Bridge helper refresh");
}

StepResult start_supervisor(AppRef app) {
  try {
    if (!start_bridge_supervisor(app)) return std::unexpected("the bridge state is not registered");
  } catch (const std::system_error&) {
    // A thread that cannot be created throws std::system_error, turned here into the same error
    // result as a missing bridge state.
    return std::unexpected("failed to spawn thread");
  }
  return {};
}

void restore_last_session(AppRef app, const SetupSteps& steps,
                          const std::shared_ptr<framework::Window>& main) {
  // Liveness is tested again because the bridge steps ran since setup_app fetched the window.
  if (!main || !main->alive()) {
    log_line("session restore: main window missing, skipping");
    return;
  }
  steps.restore_session(app);
  trace_startup("session restore");
}

}  // namespace

// Members initialise in declaration order, not list order, so keep both the same: it decides which
// empty step is named first.
SetupSteps::SetupSteps(BuildMenu build_menu, LoadBridgeSettings load_settings, Step start_at_launch,
                       Step reconcile, Step refresh_helper, RestoreSession restore)
    : build_app_menu(required(std::move(build_menu), "native menu")),
      load_bridge_settings(required(std::move(load_settings), "Agent Bridge settings")),
      start_bridge_at_launch(required(std::move(start_at_launch), "Agent Bridge start")),
      reconcile_bridge(required(std::move(reconcile), "Agent Bridge reconciliation")),
      refresh_bridge_helper(required(std::move(refresh_helper), "Agent Bridge helper refresh")),
      restore_session(required(std::move(restore), "session restore")) {}

SetupSteps program_setup_steps() {
  auto bridge = agent_bridge_setup_steps();
  return SetupSteps(install_app_menu, std::move(bridge.load_settings),
                    std::move(bridge.start_at_launch), std::move(bridge.reconcile),
                    std::move(bridge.refresh_helper), desktop::restore_session);
}

std::expected<void, std::string> setup_app(framework::AppHandle& app,
                                           std::span<const std::string> argv,
                                           const SetupSteps& steps, const SetupOptions& options) {
  queue_command_line_documents(app, argv);
  if (auto built = build_native_menu(app, steps); !built) return std::unexpected(built.error());
  trace_startup("native menu");
  auto main = app.window("main");
  const bool has_main = main && main->alive();
  apply_backdrop(app, steps, has_main);
  start_agent_bridge(app, steps);
  if (options.start_supervisor) {
    // Returning here also skips session restore and the reveal deadline.
    if (auto started = start_supervisor(app); !started) return started;
  }
  restore_last_session(app, steps, main);
  // The main window shows itself at the latest after the deadline.
  start_reveal_deadline(app, "main", options.reveal_deadline);
  return {};
}

}  // namespace lirn::desktop
