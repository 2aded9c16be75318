/*
 * Creates, finds and navigates the main window and keeps session, menu and start-up state in step
 * with window events. With a live window, a route is an absolute URL built on app_base_url;
 * without one, a relative route goes to ensure_main_window for the new window. Navigation comes
 * before the session is registered, and registering before persisting. Print windows, known by
 * their label prefix, are left out of the window count and the event handling. App states are
 * fetched where needed and may be missing.
 */
#include "desktop/main_window.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/app_menu.h"
#include "desktop/navigation_guard.h"
#include "desktop/probe_dark_theme.h"
#include "desktop/session.h"
#include "desktop/startup_reveal.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/pending_settings_state.h"
#include "desktop/states/session_state.h"
#include "desktop/states/startup_reveal_gate.h"
#include "framework/accelerators.h"
#include "framework/context.h"

namespace lirn::desktop {
namespace {

// A window that is still listed but no longer alive counts as missing, so callers create a new one
// instead of navigating a dead one.
std::shared_ptr<framework::Window> live_main(framework::AppHandle& app) {
  auto main = app.window(kMainLabel);
  if (!main || !main->alive()) return nullptr;
  return main;
}

framework::WindowOptions main_window_options(framework::AppHandle& app, std::string_view url) {
  framework::WindowOptions options;
  if (const auto* context = app.context()) {
    // The configured entry for this label is only a base: the assignments after the loop override
    // its size, title, visibility, decorations and URL, while other options survive.
    for (const auto& w : context->windows) {
      if (w.label == kMainLabel) options = w;
    }
  }
  options.label = std::string(kMainLabel);
  options.title = "Lirn";
  options.width = 1280;
  options.height = 860;
  options.min_width = 1024;
  options.min_height = 720;
  options.visible = false;  // the reveal gate shows it
  options.decorations = false;
  options.url = std::string(url);
  return options;
}

// The kept print window is no window of the user's.
std::size_t open_webview_windows(framework::AppHandle& app) {
  std::size_t count = 0;
  for (const auto& w : app.windows()) {
    if (w && w->alive() && !is_print_window(w->label())) ++count;
  }
  return count;
}

void destroy_print_windows(framework::AppHandle& app) {
  // Collected first and destroyed afterwards, so destroying a window cannot disturb the list being
  // walked. The shared pointers keep the windows valid until then.
  std::vector<std::shared_ptr<framework::Window>> print;
  for (const auto& w : app.windows()) {
    if (w && w->alive() && is_print_window(w->label())) print.push_back(w);
  }
  for (const auto& w : print) w->destroy();
}

}  // namespace

// The command startup_surface_committed tests the same prefix as a literal, so a change here must
// be made there too.
bool is_print_window(std::string_view label) { return label.starts_with("pdf-export-"); }

std::string encode_url_path_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on unsigned bytes, so values above 127 give valid table indexes. A space becomes %20,
  // "&" becomes %26, and a UTF-8 "é" becomes %C3%A9, byte by byte.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::expected<std::string, std::string> app_base_url(framework::Window* main) {
  std::string url = main != nullptr ? main->url() : std::string();
  // A foreign page must not become the base of our routes, so it is replaced by the application
  // root, as is a missing window or an empty URL.
  if (url.empty() || !is_own_origin(url)) url = std::string(kAppRootUrl);
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::unexpected("relative URL without a base");
  auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

std::expected<std::string, std::string> build_workspace_url(framework::Window* main,
                                                            std::string_view folder) {
  auto base = app_base_url(main);
  if (!base) return base;
  // The base has no trailing slash, so the route brings its own. A folder "/a b" ends as
  // "/workspace?path=/a%20b".
  return *base + "/workspace?path=" + encode_url_path_value(folder);
}

bool ensure_main_window(framework::AppHandle& app, std::string_view url) {
  if (auto main = live_main(app)) {
    main->show();
    main->unminimize();
    main->set_focus();
    return true;
  }
  auto created = app.create_window(main_window_options(app, url));
  if (!created) {
    log_line("failed to spawn main window: the window could not be created");
    return false;
  }
  start_reveal_deadline(app, std::string(kMainLabel));
  return true;
}

void focus_main_window(framework::AppHandle& app) {
  if (auto main = live_main(app)) {
    main->show();
    main->unminimize();
    main->set_focus();
  }
}

void show_library(framework::AppHandle& app) {
  auto main = live_main(app);
  if (!main) {
    // There is no page to take a base from, so the new window gets a relative route.
    ensure_main_window(app, "/");
    return;
  }
  if (auto base = app_base_url(main.get())) {
    main->navigate(*base + "/");
  } else {
    log_line("show library: build URL failed: " + base.error());
  }
  // Runs even when no URL could be built, so the window still comes to the front on its current
  // page.
  focus_main_window(app);
}

void open_workspace(framework::AppHandle& app, const std::string& folder) {
  if (auto main = live_main(app)) {
    if (auto url = build_workspace_url(main.get(), folder)) {
      main->navigate(*url);
    } else {
      log_line("open workspace: build URL failed: " + url.error());
    }
    focus_main_window(app);
  } else {
    ensure_main_window(app, "/workspace?path=" + encode_url_path_value(folder));
  }
  if (auto* session = app.states().try_get<SessionState>()) {
    register_active_workspace(*session, folder);
    persist_session(*session, session_directory(app));
  }
}

void open_picked_folder(framework::AppHandle& app, const std::optional<std::string>& folder) {
  // An empty optional, meaning no folder, leaves window and session unchanged.
  if (folder) open_workspace(app, *folder);
}

void handle_window_event(framework::AppHandle& app, framework::WindowEvent& event) {
  const std::string& label = event.label;
  if (is_print_window(label)) return;
  using Kind = framework::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::close_requested:
      if (label == kMainLabel) {
        // The hook may be unset, so it is tested. Holding the close back first keeps the window
        // while the exit request is handled.
        if (event.prevent_close) event.prevent_close();
        app.request_exit(0);
      }
      return;
    case Kind::destroyed: {
      // Placed before the quitting test below, so the gate forgets the label during a quit as
      // well.
      if (auto* gate = app.states().try_get<StartupRevealGate>()) gate->forget_revealed(label);
      if (label == kMainLabel) {
        // A later main window starts afresh: its page counts as not ready, and a settings request
        // left from the old window is not handed to it by settings_ready.
        if (auto* opened = app.states().try_get<OpenedDocumentsState>())
          opened->value.with([](OpenedDocuments& o) { o.frontend_ready = false; });
        if (auto* pending = app.states().try_get<PendingSettingsState>())
          pending->requested.with([](bool& requested) { requested = false; });
      }
      // A kept print window must not keep the program running on its own.
      if (open_webview_windows(app) == 0) destroy_print_windows(app);
      auto* session = app.states().try_get<SessionState>();
      // While quitting, windows vanish because the program ends. Going on would remove them from
      // the session and persist that, so the next start could not find them.
      if (session == nullptr || session->quitting.load()) return;
      // The main window and the picker are not unregistered here; for other labels the file is
      // written only when unregistering reports true.
      if (label != kMainLabel && label != kPickerLabel) {
        if (unregister_session_window(*session, label))
          persist_session(*session, session_directory(app));
      }
      // With at most one user window left, the menu is rebuilt as the picker's, using the recent
      // documents kept by update_menu, or none without a MenuState. Print windows do not count. A
      // failed rebuild is ignored.
      if (open_webview_windows(app) <= 1) {
        MenuRequest request{
            {}, probe_dark_theme() ? "dark" : "light", WindowKind::picker, false, {}};
        if (auto* menu = app.states().try_get<MenuState>())
          request.recent_documents = menu->recent_documents.snapshot();
        (void)install_app_menu(app, request);
      }
      return;
    }
    case Kind::focused:
      // Focusing the picker leaves the active label as it was, so the session still remembers the
      // last other window.
      if (label != kPickerLabel) {
        if (auto* session = app.states().try_get<SessionState>())
          set_active_session_label(*session, label);
      }
      return;
    case Kind::unfocused:
      return;
  }
}

void handle_page_load(framework::AppHandle& app, std::string_view label, std::string_view) {
  if (label == kMainLabel) trace_startup("main page load started");
  // Applied again on each page load, and before the main-only return below, so that secondary
  // windows and the picker get their accelerators too.
  if (!is_print_window(label)) framework::apply_window_accelerators(app, label);
  if (label != kMainLabel) return;
  if (auto* opened = app.states().try_get<OpenedDocumentsState>())
    opened->value.with([](OpenedDocuments& o) { o.frontend_ready = false; });
}

void restore_session(framework::AppHandle& app) {
  auto main = live_main(app);
  if (!main) {
    log_line("session restore: main window missing, skipping");
    return;
  }
  // May be null: the saved target is still read and navigated to, and only registering and
  // persisting are skipped.
  auto* session = app.states().try_get<SessionState>();
  auto dir = session_directory(app);
  auto target = read_last_session(dir);
  switch (target.kind) {
    case RestoreTarget::Kind::workspace: {
      std::error_code ec;
      // The error_code form does not throw, so a path that cannot be examined counts as missing
      // and the library is shown instead.
      if (!std::filesystem::is_directory(target.path, ec)) {
        log_line("skipped missing session path: " + target.path);
        show_library(app);
        break;
      }
      auto url = build_workspace_url(main.get(), target.path);
      if (!url) {
        log_line("session restore: build URL failed: " + url.error());
        // Leaves the switch, not the function, so the trace line and the focus request below still
        // happen.
        break;
      }
      main->navigate(*url);
      if (session != nullptr) {
        register_active_workspace(*session, target.path);
        persist_session(*session, dir);
      }
      break;
    }
    case RestoreTarget::Kind::documents: {
      auto base = app_base_url(main.get());
      if (!base) {
        log_line("document restore: build URL failed: " + base.error());
        break;
      }
      main->navigate(*base + "/documents");
      if (session != nullptr) {
        // Restored documents are registered as having open tabs before the page has reported
        // anything; register_document_mode can correct that later.
        register_document_mode(*session, true);
        persist_session(*session, dir);
      }
      break;
    }
    case RestoreTarget::Kind::nothing:
      // A session file with nothing to restore leads to the library. With no file at all, the
      // window stays on the page it was created with.
      if (last_session_exists(dir)) show_library(app);
      break;
  }
  trace_startup("session read");
  // Reached on every path that found a main window. It does not ask for showing, since
  // main_window_options leaves that to the reveal gate.
  main->set_focus();
}

}  // namespace lirn::desktop
