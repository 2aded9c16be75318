#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/recent_document_entry.h"
#include "desktop/shell_hooks.h"
#include "framework/app.h"

namespace lirn::desktop {

// One entry of the native menu model. Predefined entries carry the
// platform's own behaviour; `id` holds their role ("about", "quit", ...).
struct MenuEntry {
  enum class Kind { item, check, submenu, separator, predefined };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<MenuEntry> entries;  // submenu only
};

// The menu bar: six submenus in order. It is built and kept current but not
// attached (the window draws its own caption); its accelerators are bound
// on the windows instead.
struct AppMenu {
  std::vector<MenuEntry> submenus;
};

inline constexpr std::string_view kAppVersion = "0.2.10";

// "CmdOrCtrl+Shift+T" and the like: modifiers, then exactly one key.
bool is_valid_accelerator(std::string_view accelerator);

std::vector<MenuEntry> build_recent_files_menu(
    const std::vector<json::RecentDocumentEntry>& recent);
// Fails with the first invalid accelerator; nothing is kept then.
std::expected<AppMenu, std::string> build_app_menu(const MenuRequest& request);

// The model as JSON, for the test-only dump.
std::string menu_model_json(const AppMenu& menu);

// Every enabled item with an accelerator, in menu order: (accelerator, id).
std::vector<std::pair<std::string, std::string>> menu_accelerators(const AppMenu& menu);

// The keys bound natively on every web view: only the predefined Quit's
// Ctrl+Q, which asks the program to exit (through the quit handshake). The
// page's keymap owns every other shortcut, so each key press acts once.
inline constexpr std::string_view kQuitAcceleratorId = "predefined:quit";
std::vector<std::pair<std::string, std::string>> window_accelerators();

// The index after "file:open-recent:": decimal digits with one optional
// leading "+"; none for anything else or an overflow.
std::optional<std::size_t> parse_recent_index(std::string_view rest);

// The event of a fixed item identifier and its payload JSON; none for the
// identifiers that produce no event.
struct MenuEventName {
  std::string_view event;
  std::string_view payload_json;
};
std::optional<MenuEventName> menu_event_for(std::string_view id);

// The first web-view window that reports focus (print windows never count).
std::shared_ptr<framework::Window> focused_webview_window(framework::AppHandle& app);

// The chosen item: a menu: event to one window, or with no window open the
// few choices that make sense without one.
void handle_menu_event(framework::AppHandle& app, std::string_view id);
void emit_menu_event(framework::AppHandle& app, std::string_view event,
                     std::string_view payload_json = "null");

// Builds the model and makes it current: its accelerators are bound on every
// window, and the test-only dump is written when one was asked for.
StepResult install_app_menu(framework::AppHandle& app, const MenuRequest& request);

// The model last installed (none before the first).
std::optional<AppMenu> current_app_menu();

}  // namespace lirn::desktop
