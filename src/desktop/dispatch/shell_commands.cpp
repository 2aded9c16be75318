// Bodies of the shell's own commands: menus, opened documents, session,
// reveal and quit handshakes, window appearance.

#include <fmt/format.h>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/asset_access.h"
#include "desktop/dispatch/command_bodies.h"
#include "desktop/dispatch/results.h"
#include "desktop/main_window.h"
#include "desktop/opened_documents.h"
#include "desktop/pdf_warm_up.h"
#include "desktop/quit_handshake.h"
#include "desktop/session.h"
#include "desktop/shell_hooks.h"
#include "desktop/startup_reveal.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/pending_settings_state.h"
#include "desktop/states/quit_gate.h"
#include "desktop/states/session_state.h"

namespace lirn::desktop::commands {
namespace {

// The answer of a command with no data to return. It is JSON text like the answers built by the
// functions of results.h, so it must stay valid JSON.
constexpr std::string_view kNull = "null";

// The opened workspace may serve its images; a path that is not a folder
// stays unserved but does not fail the registration.
void allow_workspace_images(const CommandCall& call, const std::string& path) {
  // Without asset roots there is nothing to extend, and the calling command still succeeds.
  auto* roots = call.app().asset_roots();
  if (roots == nullptr) return;
  if (auto allowed = allow_workspace_assets(*roots, path); !allowed) log_line(allowed.error());
}

}  // namespace

Answer quit_ready(const CommandCall& call) {
  // A missing gate is not an error here: the page gets null either way.
  auto* gate = call.app().states().try_get<QuitGate>();
  if (gate != nullptr) desktop::quit_ready(*gate, call.app(), call.window_label());
  return std::string(kNull);
}

Answer update_menu(const CommandCall& call) {
  // Every argument is read before anything is changed, so a bad one leaves both the menu and the
  // kept list as they were.
  LIRN_DESKTOP_TRY(menu_state, call.state<MenuState>("state"));
  LIRN_DESKTOP_TRY(recent, call.args().recent_documents("recentDocuments"));
  LIRN_DESKTOP_TRY(theme_mode, call.args().text("themeMode"));
  LIRN_DESKTOP_TRY(kind, call.args().optional_window_kind("kind"));
  LIRN_DESKTOP_TRY(can_reopen, call.args().boolean("canReopenClosedTab"));
  LIRN_DESKTOP_TRY(accelerators, call.args().optional_text_map("accelerators"));
  if (const auto& build = shell_hooks().build_app_menu) {
    // `recent` is passed without a move because it is still needed for the kept list below. An
    // absent kind counts as a workspace window.
    MenuRequest request{recent, theme_mode, kind.value_or(WindowKind::workspace), can_reopen, {}};
    if (accelerators) request.accelerators.insert(accelerators->begin(), accelerators->end());
    // Returning here keeps the previous list, so a failed build does not replace the recent
    // documents already stored.
    if (auto built = build(call.app(), request); !built) return std::unexpected(built.error());
  }
  // Runs even when no menu builder is hooked in. handle_window_event reads this list when it
  // builds the picker's menu after a window is destroyed.
  menu_state->recent_documents.with(
      [&](std::vector<json::RecentDocumentEntry>& kept) { kept = std::move(recent); });
  return std::string(kNull);
}

Answer settings_ready(const CommandCall& call) {
  LIRN_DESKTOP_TRY(pending, call.state<PendingSettingsState>("state"));
  // Reading and clearing in one step reports a request once: with `requested` set, the first call
  // answers true and the next answers false until it is set again.
  return bool_json(
      pending->requested.with([](bool& requested) { return std::exchange(requested, false); }));
}

// No backdrop effect exists on this platform.
Answer windows_backdrop(const CommandCall&) { return string_json("none"); }

// Nothing native needs preparing here before a window is shown.
Answer prepare_native_window(const CommandCall& call) {
  // The window itself is not used; the lookup makes a call without one fail instead of answering
  // null.
  LIRN_DESKTOP_TRY(window, call.window());
  return std::string(kNull);
}

Answer opened_documents_ready(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<OpenedDocumentsState>("state"));
  // With nothing pending the answer is an empty array, not null.
  return string_list_json(take_pending_documents(*state));
}

Answer register_active_workspace(const CommandCall& call) {
  LIRN_DESKTOP_TRY(session, call.state<SessionState>("state"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  // The qualified name selects the session function over this command body of the same name. The
  // session is changed first because persist_session works from the state it is handed.
  desktop::register_active_workspace(*session, path);
  allow_workspace_images(call, path);
  persist_session(*session, session_directory(call.app()));
  return std::string(kNull);
}

Answer clear_active_workspace(const CommandCall& call) {
  LIRN_DESKTOP_TRY(session, call.state<SessionState>("state"));
  desktop::clear_active_workspace(*session);
  // The cleared state is persisted as well, since restore_session reads its target from this same
  // directory.
  persist_session(*session, session_directory(call.app()));
  return std::string(kNull);
}

Answer register_document_mode(const CommandCall& call) {
  LIRN_DESKTOP_TRY(session, call.state<SessionState>("state"));
  // The page supplies the flag here, whereas restore_session registers document mode with a fixed
  // true.
  LIRN_DESKTOP_TRY(has_open_tabs, call.args().boolean("hasOpenTabs"));
  desktop::register_document_mode(*session, has_open_tabs);
  persist_session(*session, session_directory(call.app()));
  return std::string(kNull);
}

Answer register_session_window(const CommandCall& call) {
  LIRN_DESKTOP_TRY(session, call.state<SessionState>("state"));
  LIRN_DESKTOP_TRY(label, call.args().text("label"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  // Tested after both arguments are read, so a picker call with a missing path gets the
  // missing-key error. The refusal comes before the session, the image roots or the file are
  // touched.
  if (label == "picker") return std::unexpected("picker windows are not tracked in the session");
  desktop::register_session_window(*session, label, path);
  allow_workspace_images(call, path);
  persist_session(*session, session_directory(call.app()));
  return std::string(kNull);
}

Answer startup_surface_committed(const CommandCall& call) {
  LIRN_DESKTOP_TRY(window, call.window());
  // Read before the print-window test, so even a print window must send a valid `state`.
  LIRN_DESKTOP_TRY(state, call.args().text("state"));
  // The off-screen print windows are never shown.
  if (window->label().starts_with("pdf-export-")) return std::string(kNull);
  desktop::startup_surface_committed(call.app(), *window, state);
  return std::string(kNull);
}

// The page's first frame after its reveal: a line of the start-up trace,
// and the main window's is when the PDF print window may start warming.
Answer startup_page_painted(const CommandCall& call) {
  LIRN_DESKTOP_TRY(window, call.window());
  LIRN_DESKTOP_TRY(surface, call.args().text("surface"));
  trace_startup(fmt::format("painted {} {}", window->label(), surface));
  // The trace line is written for any window, but the warm-up is tied to the main one, so another
  // window painting first does not start it.
  if (window->label() == desktop::kMainLabel)
    desktop::schedule_pdf_warm_up(call.app(), desktop::kWarmUpAfterPaint);
  return std::string(kNull);
}

Answer set_workspace_appearance(const CommandCall& call) {
  LIRN_DESKTOP_TRY(window, call.window());
  LIRN_DESKTOP_TRY(dark, call.args().boolean("dark"));
  // The picker keeps its theme and gets a plain success, unlike register_session_window, which
  // refuses it with an error.
  if (window->label() == "picker") return std::string(kNull);
  auto set = window->set_theme(dark ? framework::Theme::dark : framework::Theme::light);
  if (!set) return std::unexpected(set.error());
  return std::string(kNull);
}

}  // namespace lirn::desktop::commands
