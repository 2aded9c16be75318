/*
 * Holds an exit until the open windows have saved their edits, then finishes the shutdown. The
 * first exit request counts the windows, asks them to prepare and starts a timer; the exit is
 * requested again by the last window's answer or by the timer, whichever comes first. That second
 * request finds exit_allowed set and passes, after which the bridge is stopped and the session
 * written. The gate's atomics keep these paths from acting twice.
 */
#include "desktop/quit_handshake.h"

#include <system_error>

#include "common/log.h"
#include "desktop/app_menu.h"
#include "desktop/bridge_supervisor.h"
#include "desktop/main_window.h"
#include "desktop/session.h"
#include "desktop/shell_hooks.h"
#include "desktop/states/session_state.h"

namespace lirn::desktop {
namespace {

// Print windows are left out here and in quit_ready alike, so the expected number and the answers
// refer to the same set.
std::uint64_t counted_windows(framework::AppHandle& app) {
  std::uint64_t count = 0;
  for (const auto& w : app.windows()) {
    if (w && w->alive() && !is_print_window(w->label())) ++count;
  }
  return count;
}

}  // namespace

bool on_exit_requested(QuitGate& gate, framework::AppHandle& app,
                       std::chrono::milliseconds fallback) {
  if (gate.exit_allowed.load()) return true;
  // The exchange lets just one request start the handshake. A repeated request while windows are
  // still answering is held without asking them again.
  if (gate.prompting.exchange(true)) return false;
  auto count = counted_windows(app);
  if (count == 0) {
    gate.exit_allowed.store(true);
    return true;
  }
  // Stored before the event goes out, because quit_ready compares each answer with this number.
  gate.expected.store(count);
  app.emit("lirn://prepare-quit", "null");
  try {
    // The gate is a state of the app, so the app outlives the timer.
    gate.fallback_timer.once(fallback, [&app, &gate]() {
      // Whoever turns the flag from false to true requests the exit; if the windows were quicker,
      // the timer does nothing.
      if (gate.exit_allowed.exchange(true)) return;
      log_line("quit fallback: not every window answered, exiting");
      app.request_exit(0);
    });
  } catch (const std::system_error&) {
    // Without the fallback a silent window would keep us running forever.
    gate.exit_allowed.store(true);
    return true;
  }
  return false;
}

void quit_ready(QuitGate& gate, framework::AppHandle& app, std::string_view label) {
  if (!gate.prompting.load() || is_print_window(label)) return;
  gate.answered.fetch_add(1);
  // Progress is measured by distinct labels. With two windows expected, the answers "main",
  // "main", "second" give 1, 1 and 2, and only the third lets the exit go.
  auto distinct = gate.answered_labels.with([&](auto& labels) {
    labels.emplace(label);
    return labels.size();
  });
  if (distinct >= gate.expected.load() && !gate.exit_allowed.exchange(true)) app.request_exit(0);
}

void handle_run_event(framework::AppHandle& app, framework::RunEvent& event) {
  if (event.kind != framework::RunEvent::Kind::exit_requested) return;
  auto* gate = app.states().try_get<QuitGate>();
  // Without a gate there is no handshake and the exit proceeds at once.
  if (gate != nullptr && !on_exit_requested(*gate, app)) {
    if (event.prevent_exit) event.prevent_exit();
    return;
  }
  // No supervisor pass may start a bridge again while the exit goes on.
  stop_bridge_supervisor(app);
  if (const auto& stop = shell_hooks().stop_in_app_bridge) stop(app);
  auto* session = app.states().try_get<SessionState>();
  if (session == nullptr) return;
  session->quitting.store(true);
  auto label = active_session_label(*session);
  if (!label) {
    if (auto focused = focused_webview_window(app)) label = focused->label();
  }
  // Moves the last used window's workspace to the front of the saved paths, the one a later start
  // restores. The picker's window is left out. This has to come before the write below.
  if (label && *label != kPickerLabel) promote_session_window(*session, *label);
  persist_session(*session, session_directory(app));
}

}  // namespace lirn::desktop
