/*
 * Builds the menu model from a MenuRequest, checks it, keeps the last one installed for the whole
 * process, and turns chosen item identifiers into events for a window. install_app_menu drives the
 * first half; handle_menu_event drives the second, looking identifiers up in a fixed table or in
 * the recent list of MenuState before emit_menu_event picks the window. The identifiers tie the
 * halves together: a new one in build_app_menu has no effect until menu_event_for or
 * handle_menu_event knows it.
 */
#include "desktop/app_menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "common/atomic_file.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "common/synchronized.h"
#include "desktop/dispatch/results.h"
#include "desktop/main_window.h"
#include "desktop/opened_documents.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/pending_settings_state.h"
#include "framework/accelerators.h"

namespace lirn::desktop {
namespace {

using Kind = MenuEntry::Kind;

// The helpers below fill MenuEntry by position, so a change to the order of its fields must be
// repeated in each of them.
MenuEntry item(std::string id, std::string label, bool enabled = true,
               std::optional<std::string> accelerator = std::nullopt) {
  return {Kind::item, std::move(id), std::move(label), enabled, false, std::move(accelerator), {}};
}
MenuEntry check(std::string id, std::string label, bool checked) {
  return {Kind::check, std::move(id), std::move(label), true, checked, std::nullopt, {}};
}
MenuEntry separator() { return {Kind::separator, {}, {}, true, false, std::nullopt, {}}; }
MenuEntry predefined(std::string role, std::string label = {}) {
  return {Kind::predefined, std::move(role), std::move(label), true, false, std::nullopt, {}};
}
MenuEntry submenu(std::string label, std::vector<MenuEntry> entries) {
  return {Kind::submenu, {}, std::move(label), true, false, std::nullopt, std::move(entries)};
}

// Drops the accelerator of a disabled item altogether: when(false, "CmdOrCtrl+W") gives none, so
// the model shows no shortcut and validate has nothing to check.
std::optional<std::string> when(bool enabled, std::string accelerator) {
  if (!enabled) return std::nullopt;
  return accelerator;
}

// Matching is exact and case-sensitive, so "Ctrl" passes and "ctrl" does not.
constexpr std::array<std::string_view, 7> kModifiers = {
    "CmdOrCtrl", "CommandOrControl", "Ctrl", "Control", "Shift", "Alt", "Super"};
// Only keys with a longer name are listed; single characters and function keys have their own
// tests in is_valid_accelerator.
constexpr std::array<std::string_view, 12> kNamedKeys = {
    "Backslash", "Slash", "Plus", "Minus", "Equal",  "Comma",
    "Period",    "Space", "Tab",  "Enter", "Escape", "Backspace"};

std::string_view kind_text(Kind kind) {
  switch (kind) {
    case Kind::item:
      return "item";
    case Kind::check:
      return "check";
    case Kind::submenu:
      return "submenu";
    case Kind::separator:
      return "separator";
    case Kind::predefined:
      return "predefined";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each of them.
  return "item";
}

// Leaves out whatever does not apply to the kind, so a separator becomes just
// {"kind":"separator"}. A submenu writes its "entries" even when the list is empty, and recurses
// for its children.
void write_entry(json::Writer& w, const MenuEntry& entry) {
  w.begin_object();
  w.key("kind");
  w.string(kind_text(entry.kind));
  if (!entry.id.empty()) {
    w.key("id");
    w.string(entry.id);
  }
  if (!entry.label.empty()) {
    w.key("label");
    w.string(entry.label);
  }
  if (entry.kind == Kind::item || entry.kind == Kind::check) {
    w.key("enabled");
    w.boolean(entry.enabled);
  }
  if (entry.kind == Kind::check) {
    w.key("checked");
    w.boolean(entry.checked);
  }
  if (entry.accelerator) {
    w.key("accelerator");
    w.string(*entry.accelerator);
  }
  if (entry.kind == Kind::submenu) {
    w.key("entries");
    w.begin_array();
    for (const auto& child : entry.entries) write_entry(w, child);
    w.end_array();
  }
  w.end_object();
}

// Walks depth first, which keeps the menu order. Check entries are passed over; the check helper
// gives them no accelerator.
void collect_accelerators(const std::vector<MenuEntry>& entries,
                          std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& entry : entries) {
    if (entry.kind == Kind::submenu) collect_accelerators(entry.entries, out);
    if (entry.kind == Kind::item && entry.enabled && entry.accelerator) {
      out.emplace_back(*entry.accelerator, entry.id);
    }
  }
}

// Stops at the first bad accelerator in menu order. Disabled items that kept theirs are checked
// too, so a page that sends "Ctrl+" for "file:new-file" gets "invalid accelerator Ctrl+ for
// file:new-file" even where that item is disabled.
std::optional<std::string> validate(const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.accelerator && !is_valid_accelerator(*entry.accelerator)) {
      return fmt::format("invalid accelerator {} for {}", *entry.accelerator, entry.id);
    }
    if (auto bad = validate(entry.entries)) return bad;
  }
  return std::nullopt;
}

// The menu last installed; never destroyed, as menu events may come to the end.
Synchronized<std::optional<AppMenu>>& current_menu() {
  static auto* menu = new Synchronized<std::optional<AppMenu>>();
  return *menu;
}

// Test-only: with automation allowed, LIRN_TEST_MENU_DUMP names a file that
// receives the model after every build.
void dump_for_tests(const AppMenu& menu) {
  const char* allowed = std::getenv("LIRN_ALLOW_AUTOMATION");
  const char* target = std::getenv("LIRN_TEST_MENU_DUMP");
  if (allowed == nullptr || std::string_view(allowed) != "1" || target == nullptr || *target == 0)
    return;
  // A failed write is only logged, so the dump cannot make the menu installation fail.
  if (auto written = write_file_atomically(target, menu_model_json(menu)); !written) {
    log_line("menu dump failed: " + written.error().message);
  }
}

// Decides which half of handle_menu_event runs. With nothing but print windows open, the app
// counts as having no window.
bool any_webview_window(framework::AppHandle& app) {
  for (const auto& w : app.windows()) {
    if (w && w->alive() && !is_print_window(w->label())) return true;
  }
  return false;
}

// The index is looked up in the list as it is now, not as it was when the menu was built, so a
// list that has shrunk since can yield none. The path is returned by value because the entry may
// change once the lock is released.
std::optional<std::string> recent_path(framework::AppHandle& app, std::size_t index) {
  auto* menu = app.states().try_get<MenuState>();
  if (menu == nullptr) return std::nullopt;
  return menu->recent_documents.with(
      [&](const std::vector<json::RecentDocumentEntry>& recent) -> std::optional<std::string> {
        if (index >= recent.size()) return std::nullopt;
        return recent[index].path;
      });
}

// Shared by build_recent_files_menu, which appends the index, and handle_menu_event, which cuts it
// off again.
constexpr std::string_view kRecentPrefix = "file:open-recent:";

}  // namespace

// Splits at each "+" and asks for at least one modifier before the key. "CmdOrCtrl+Shift+T" gives
// three parts: the first two are found in kModifiers and "T" passes as the key. A bare "T" is a
// single part and fails.
bool is_valid_accelerator(std::string_view accelerator) {
  if (accelerator.empty()) return false;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // A "+" right after a separator is the key itself ("Ctrl++" is not used
    // here, but keep the parse honest).
    auto plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.size() < 2) return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (std::ranges::find(kModifiers, parts[i]) == kModifiers.end()) return false;
  }
  auto key = parts.back();
  // Letters must be upper case. "+" is not in the set because it separates the parts; that key is
  // written by name, as in "Ctrl+Plus".
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(",.=-/\\;'[]`").find(key[0]) != std::string_view::npos;
  }
  if (std::ranges::find(kNamedKeys, key) != kNamedKeys.end()) return true;
  // Accepts F1 to F24. The end pointer must reach the end of the key, so "F1x" fails although its
  // digit parses, and "F25" fails the range test.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    auto [p, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
    return ec == std::errc() && p == key.data() + key.size() && n >= 1 && n <= 24;
  }
  return false;
}

// An identifier carries the position in the list, not the path: the second file gets
// "file:open-recent:1". At most eight files are shown, and an empty list gives one disabled entry
// instead of an empty submenu.
std::vector<MenuEntry> build_recent_files_menu(
    const std::vector<json::RecentDocumentEntry>& recent) {
  if (recent.empty()) return {item("file:recent-empty", "No Recent Files", false)};
  std::vector<MenuEntry> entries;
  for (std::size_t i = 0; i < recent.size() && i < 8; ++i) {
    entries.push_back(item(fmt::format("{}{}", kRecentPrefix, i), recent[i].name));
  }
  entries.push_back(separator());
  entries.push_back(item("file:clear-recent", "Clear Menu"));
  return entries;
}

std::expected<AppMenu, std::string> build_app_menu(const MenuRequest& request) {
  const auto k = request.kind;
  const bool workspace = k == WindowKind::workspace;
  const bool not_picker = k != WindowKind::picker;
  // A picker window cannot reopen a tab, whatever the request says.
  const bool can_reopen = request.can_reopen_closed_tab && not_picker;
  // The page's accelerator for an item, else the built-in one.
  const auto key = [&](std::string_view id, std::string fallback) {
    auto given = request.accelerators.find(id);
    return given != request.accelerators.end() ? given->second : fallback;
  };

  AppMenu menu;
  menu.submenus.push_back(submenu(
      "Lirn", {predefined("about", "About Lirn"), separator(),
               item("app:check-updates", "Check for Updates\u2026"),
               item("app:settings", "Settings\u2026", true, key("app:settings", "CmdOrCtrl+,")),
               separator(), predefined("hide", "Hide Lirn"), predefined("hide-others"),
               predefined("show-all"), separator(), predefined("quit", "Quit Lirn")}));
  // New File and New Folder need a workspace window. A picker has Close Tab disabled and without a
  // shortcut, so Close Window takes over the Close Tab keys there, including a page's override of
  // them; in other windows it has its own.
  menu.submenus.push_back(submenu(
      "File",
      {item("file:new-file", "New File", workspace, key("file:new-file", "CmdOrCtrl+N")),
       item("file:new-folder", "New Folder", workspace,
            key("file:new-folder", "CmdOrCtrl+Shift+N")),
       separator(),
       item("file:open-folder", "Add Workspace\u2026", true,
            key("file:open-folder", "CmdOrCtrl+O")),
       submenu("Open Recent", build_recent_files_menu(request.recent_documents)), separator(),
       item("file:reopen-closed-tab", "Reopen Closed Tab", can_reopen,
            when(can_reopen, key("file:reopen-closed-tab", "CmdOrCtrl+Shift+T"))),
       item("file:close-tab", "Close Tab", not_picker,
            when(not_picker, key("file:close-tab", "CmdOrCtrl+W"))),
       item("file:close-window", "Close Window", true,
            not_picker ? key("file:close-window", "CmdOrCtrl+Shift+W")
                       : key("file:close-tab", "CmdOrCtrl+W"))}));
  menu.submenus.push_back(submenu("Edit", {predefined("cut"), predefined("copy"),
                                           predefined("paste"), predefined("select-all")}));
  // Items disabled in a picker, such as the zoom ones, keep their accelerator in the model, and
  // menu_accelerators then skips them. A theme_mode other than "light" or "dark" leaves both theme
  // entries unchecked.
  menu.submenus.push_back(submenu(
      "View",
      {item("view:toggle-sidebar", "Toggle Sidebar", true,
            key("view:toggle-sidebar", "CmdOrCtrl+Backslash")),
       item("view:toggle-focus", "Focus", not_picker,
            key("view:toggle-focus", "CmdOrCtrl+Shift+F")),
       item("view:refresh-files", "Refresh Files", workspace), separator(),
       item("view:zoom-in", "Zoom In", not_picker, key("view:zoom-in", "CmdOrCtrl+=")),
       item("view:zoom-out", "Zoom Out", not_picker, key("view:zoom-out", "CmdOrCtrl+-")),
       item("view:actual-size", "Actual Size", not_picker, key("view:actual-size", "CmdOrCtrl+0")),
       separator(),
       submenu("Appearance", {check("view:theme-light", "Light", request.theme_mode == "light"),
                              check("view:theme-dark", "Dark", request.theme_mode == "dark")}),
       separator(),
       item("view:command-palette", "Command Palette\u2026", true,
            key("view:command-palette", "CmdOrCtrl+K")),
       item("view:go-to-file", "Go to File\u2026", true, key("view:go-to-file", "CmdOrCtrl+P")),
       item("view:shortcut-help", "Keyboard Shortcuts", true,
            key("view:shortcut-help", "CmdOrCtrl+/")),
       separator(), predefined("fullscreen")}));
  menu.submenus.push_back(submenu("Window", {predefined("minimize"), predefined("maximize"),
                                             separator(), predefined("close-window")}));
  // This shortcuts entry has its own identifier and event, so overriding its accelerator leaves
  // the one for "view:shortcut-help" in the View menu unchanged.
  menu.submenus.push_back(
      submenu("Help", {item("help:keyboard-shortcuts", "Keyboard Shortcuts", true,
                            key("help:keyboard-shortcuts", "CmdOrCtrl+Slash")),
                       item("help:whats-new", "What's New in Lirn")}));
  // Runs after all the submenus are in place, so one pass covers the built-in accelerators and
  // those sent by the page.
  if (auto bad = validate(menu.submenus)) return std::unexpected(*bad);
  return menu;
}

std::string menu_model_json(const AppMenu& menu) {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("about");
  w.begin_object();
  w.key("name");
  w.string("Lirn");
  w.key("version");
  w.string(kAppVersion);
  w.end_object();
  w.key("submenus");
  w.begin_array();
  for (const auto& entry : menu.submenus) write_entry(w, entry);
  w.end_array();
  w.end_object();
  return std::string(w.bytes());
}

std::vector<std::pair<std::string, std::string>> menu_accelerators(const AppMenu& menu) {
  std::vector<std::pair<std::string, std::string>> out;
  collect_accelerators(menu.submenus, out);
  return out;
}

std::vector<std::pair<std::string, std::string>> window_accelerators() {
  return {{"CmdOrCtrl+Q", std::string(kQuitAcceleratorId)}};
}

std::optional<std::size_t> parse_recent_index(std::string_view rest) {
  // from_chars takes no leading "+", so one is removed first: "+3" gives 3, while "++3" and "-1"
  // are refused.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // Requiring the end of the text refuses trailing characters, as in "3x"; an overflow arrives as
  // an error code.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

std::optional<MenuEventName> menu_event_for(std::string_view id) {
  // The payloads are JSON text, which is why the theme names carry their own quotes. The array
  // size is written out and must be raised when a row is added. The returned views point to string
  // literals, so they stay valid after the call.
  static constexpr std::array<std::pair<std::string_view, MenuEventName>, 22> kEvents{{
      {"app:check-updates", {"menu:check-updates", "null"}},
      {"app:settings", {"menu:settings", "null"}},
      {"file:new-file", {"menu:new-file", "null"}},
      {"file:new-folder", {"menu:new-folder", "null"}},
      {"file:open-folder", {"menu:open-folder", "null"}},
      {"file:clear-recent", {"menu:clear-recent-files", "null"}},
      {"file:reopen-closed-tab", {"menu:reopen-closed-tab", "null"}},
      {"file:close-tab", {"menu:close-tab", "null"}},
      {"file:close-window", {"menu:close-window", "null"}},
      {"view:toggle-sidebar", {"menu:toggle-sidebar", "null"}},
      {"view:toggle-focus", {"menu:toggle-focus", "null"}},
      {"view:zoom-in", {"menu:zoom-in", "null"}},
      {"view:zoom-out", {"menu:zoom-out", "null"}},
      {"view:actual-size", {"menu:actual-size", "null"}},
      {"view:refresh-files", {"menu:refresh-files", "null"}},
      {"view:theme-light", {"menu:set-theme", "\"light\""}},
      {"view:theme-dark", {"menu:set-theme", "\"dark\""}},
      {"view:command-palette", {"menu:command-palette", "null"}},
      {"view:go-to-file", {"menu:go-to-file", "null"}},
      {"view:shortcut-help", {"menu:shortcut-help", "null"}},
      {"help:keyboard-shortcuts", {"menu:keyboard-shortcuts", "null"}},
      {"help:whats-new", {"menu:whats-new", "null"}},
  }};
  for (const auto& [item_id, event] : kEvents) {
    if (item_id == id) return event;
  }
  return std::nullopt;
}

std::shared_ptr<framework::Window> focused_webview_window(framework::AppHandle& app) {
  for (const auto& w : app.windows()) {
    if (w && w->alive() && !is_print_window(w->label()) && w->is_focused()) return w;
  }
  return nullptr;
}

// Tries the focused window, then the main window, then the first live window that is not a print
// window, so at most one window gets the event. The payload is passed on as it stands and must
// already be JSON.
void emit_menu_event(framework::AppHandle& app, std::string_view event,
                     std::string_view payload_json) {
  // Print windows never take a menu event: their page ignores it.
  auto target = focused_webview_window(app);
  if (!target) {
    auto main = app.window(kMainLabel);
    if (main && main->alive()) target = main;
  }
  if (!target) {
    for (const auto& w : app.windows()) {
      if (w && w->alive() && !is_print_window(w->label())) {
        target = w;
        break;
      }
    }
  }
  if (!target) {
    log_line(fmt::format("no window available for {} \u2014 event dropped", event));
    return;
  }
  log_line(fmt::format("menu {} \u2192 window {}", event, target->label()));
  target->emit(event, payload_json);
}

void handle_menu_event(framework::AppHandle& app, std::string_view id) {
  std::optional<std::size_t> recent_index;
  // The bare prefix without an index does not count as a recent file.
  bool is_recent = id.starts_with(kRecentPrefix) && id.size() > kRecentPrefix.size();
  if (is_recent) recent_index = parse_recent_index(id.substr(kRecentPrefix.size()));

  // With a window open, the page does the work and this side only sends the event. Identifiers
  // without an event, and recent entries that no longer exist, are dropped silently.
  if (any_webview_window(app)) {
    if (is_recent) {
      if (!recent_index) return;
      if (auto path = recent_path(app, *recent_index)) {
        emit_menu_event(app, "menu:open-recent-file", string_json(*path));
      }
      return;
    }
    if (auto event = menu_event_for(id)) emit_menu_event(app, event->event, event->payload_json);
    return;
  }

  if (id == "file:open-folder") {
    // No native folder picker is reachable from here without a window; the
    // front end's own Add Workspace covers it once a window is open.
    log_line(fmt::format("menu {} ignored \u2014 no window open", id));
    return;
  }
  // The request is recorded before the window is opened, so it is already there for anything that
  // looks while the window comes up. If the window cannot be opened the flag is cleared, so that a
  // window opened later does not find a stale request. Without the state, the window is still
  // opened.
  if (id == "app:settings") {
    auto* pending = app.states().try_get<PendingSettingsState>();
    if (pending != nullptr) pending->requested.with([](bool& requested) { requested = true; });
    if (!ensure_main_window(app, "/") && pending != nullptr)
      pending->requested.with([](bool& requested) { requested = false; });
    return;
  }
  // No page can take an event here, so the path goes to the queue of opened documents instead. The
  // bare prefix also gets this far and ends at the missing index.
  if (id.starts_with(kRecentPrefix)) {
    if (!recent_index) return;
    if (auto path = recent_path(app, *recent_index)) queue_opened_documents(app, {*path});
    return;
  }
  log_line(fmt::format("menu {} ignored \u2014 no window open", id));
}

// The build comes first, so a refused accelerator returns before the stored menu or the window
// bindings are touched.
StepResult install_app_menu(framework::AppHandle& app, const MenuRequest& request) {
  auto built = build_app_menu(request);
  if (!built) return std::unexpected(built.error());
  dump_for_tests(*built);
  current_menu().with([&](std::optional<AppMenu>& menu) { menu = *built; });
  // The model is not attached, so its accelerators stay hints: the page's
  // own keymap owns every shortcut, and a key bound here as well would act
  // twice or never reach the page. Only Quit keeps the platform's key.
  std::vector<framework::Accelerator> accelerators;
  // window_accelerators returns a fresh list on each call, so its strings can be moved out.
  for (auto& [keys, id] : window_accelerators())
    accelerators.push_back({std::move(keys), std::move(id)});
  // The handler captures nothing and gets the app as an argument, so it does not depend on the
  // lifetime of this call. Identifiers other than Quit would be treated like menu choices.
  framework::set_window_accelerators(app, std::move(accelerators),
                                     [](framework::AppHandle& a, std::string_view id) {
                                       if (id == kQuitAcceleratorId) {
                                         log_line("Ctrl+Q \u2192 quit");
                                         a.request_exit(0);
                                         return;
                                       }
                                       handle_menu_event(a, id);
                                     });
  return {};
}

std::optional<AppMenu> current_app_menu() { return current_menu().snapshot(); }

}  // namespace lirn::desktop
