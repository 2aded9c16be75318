#include "desktop/setup_app.h"

#include <system_error>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/bridge_supervisor.h"
#include "desktop/command_line_documents.h"
#include "desktop/opened_documents.h"
#include "desktop/probe_dark_theme.h"
#include "desktop/shell_hooks.h"
#include "desktop/startup_reveal.h"

namespace lirn::desktop {
namespace {

// Only a test host leaves a step unwired; the program installs every hook.
void skipped(std::string_view step) { log_line(std::string(step) + ": no hook installed, skipped"); }

void run_logged(const std::function<StepResult(AppRef)>& step, framework::AppHandle& app,
                std::string_view name, std::string_view failure_prefix) {
  if (!step) return skipped(name);
  if (auto done = step(app); !done) log_line(std::string(failure_prefix) + done.error());
  trace_startup(name);
}

}  // namespace

std::expected<void, std::string> setup_app(framework::AppHandle& app,
                                           std::span<const std::string> argv,
                                           const SetupOptions& options) {
  const auto& hooks = shell_hooks();

  // 1. Documents named on our own command line.
  auto arguments = argv.empty() ? argv : argv.subspan(1);
  queue_opened_documents(app, command_line_documents(arguments));

  // 2-3. Theme and the native menu model.
  MenuRequest menu{{}, probe_dark_theme() ? "dark" : "light", WindowKind::workspace, false};
  if (hooks.build_app_menu) {
    if (auto built = hooks.build_app_menu(app, menu); !built) return std::unexpected(built.error());
  } else {
    skipped("native menu");
  }

  trace_startup("native menu");

  // 4. Backdrop.
  auto main = app.window("main");
  if (main && main->alive() && hooks.apply_mica_backdrop) hooks.apply_mica_backdrop(app, "main");

  // 5-7. Agent Bridge.
  if (hooks.load_or_migrate_agent_bridge_settings) {
    auto settings = hooks.load_or_migrate_agent_bridge_settings(app);
    if (settings && settings->enabled && !settings->has_issue) {
      run_logged(hooks.start_in_app_bridge_at_launch, app, "Agent Bridge start",
                 "bridge startup failed: ");
    }
  } else {
    skipped("Agent Bridge settings");
  }
  run_logged(hooks.reconcile_agent_bridge, app, "Agent Bridge reconciliation",
             "Agent Bridge reconciliation failed: ");
  run_logged(hooks.refresh_bridge_helper, app, "Agent Bridge helper refresh",
             "Agent Bridge helper refresh failed: ");

  // 8. Supervisor, detached; it holds the process-lifetime app.
  if (options.start_supervisor) {
    try {
      std::thread([&app]() { bridge_supervisor_loop(app); }).detach();
    } catch (const std::system_error&) {
      return std::unexpected("failed to spawn thread");
    }
  }

  // 9. Session restore.
  if (!main || !main->alive()) {
    log_line("session restore: main window missing, skipping");
  } else if (hooks.restore_session) {
    hooks.restore_session(app);
    trace_startup("session restore");
  } else {
    skipped("session restore");
  }

  // 10. The main window shows itself at the latest after the deadline.
  start_reveal_deadline(app, "main", options.reveal_deadline);
  return {};
}

}  // namespace lirn::desktop
