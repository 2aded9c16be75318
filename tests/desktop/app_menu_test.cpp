/*
 * Checks the application menu from three sides: the model built from a request, the accelerator
 * strings attached to its entries, and the events a window receives when an entry is chosen. Model
 * tests mostly go through build, which fills in a request, and entry, which searches the submenus
 * by id. Event tests use MenuEvents, a fixture with ten stored recent documents, and read what the
 * fake windows recorded. Ids such as file:open-recent:2 join the two halves, since the number in
 * the id picks a path from the stored list.
 */
#include "desktop/app_menu.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json/value.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/pending_settings_state.h"
#include "dispatch_helpers.h"
#include "fake_app.h"
#include "framework/accelerators.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

using desktop::MenuEntry;

// Searches depth first and tests an entry before its children, so of two equal ids the first in
// menu order wins. The pointer refers into the given vector and is valid only while that menu
// lives unchanged.
const MenuEntry* find_entry(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (e.id == id) return &e;
    if (auto* found = find_entry(e.entries, id)) return found;
  }
  return nullptr;
}

// A missing id is recorded as a failure but does not end the test: the caller gets a shared
// default entry, so a table loop can go on to its next case. Otherwise the reference points into
// menu, which the caller must keep alive.
const MenuEntry& entry(const desktop::AppMenu& menu, std::string_view id) {
  const auto* found = find_entry(menu.submenus, id);
  EXPECT_NE(found, nullptr) << id;
  static MenuEntry none;
  return found != nullptr ? *found : none;
}

desktop::AppMenu build(desktop::WindowKind kind, bool can_reopen = true, std::string theme = "dark",
                       std::size_t recent = 0) {
  desktop::MenuRequest request;
  request.kind = kind;
  request.can_reopen_closed_tab = can_reopen;
  request.theme_mode = std::move(theme);
  for (std::size_t i = 0; i < recent; ++i) {
    // Path and label both carry the index, so a count of 10 gives "note 0" to "note 9" and a test
    // can tell from a label which documents were kept and in what order.
    request.recent_documents.push_back(
        {"/n/" + std::to_string(i) + ".md", "note " + std::to_string(i)});
  }
  auto built = desktop::build_app_menu(request);
  // The error is read only when the expectation fails, because gtest evaluates the streamed
  // message on that path alone. The caller then gets an empty menu, and its lookups fail through
  // entry instead of reading a missing value.
  EXPECT_TRUE(built.has_value()) << built.error();
  return built ? *built : desktop::AppMenu{};
}

TEST(AppMenu, StatesAndAcceleratorsFollowTheWindowKind) {
  using K = desktop::WindowKind;
  using Accel = std::optional<std::string>;
  struct Case {
    K kind;
    const char* id;
    bool enabled;
    Accel accelerator;
  };
  // Enabled state and accelerator are separate columns because a disabled entry may keep its keys:
  // in a picker window view:zoom-in is disabled but still shows CmdOrCtrl+=. The picker's
  // file:close-tab does lose its keys, and CmdOrCtrl+W belongs to file:close-window there, which
  // has CmdOrCtrl+Shift+W in a workspace window.
  const Case cases[] = {
      {K::workspace, "file:new-file", true, "CmdOrCtrl+N"},
      {K::workspace, "view:refresh-files", true, std::nullopt},
      {K::workspace, "file:close-window", true, "CmdOrCtrl+Shift+W"},
      {K::document, "file:new-file", false, "CmdOrCtrl+N"},
      {K::document, "file:new-folder", false, "CmdOrCtrl+Shift+N"},
      {K::document, "view:refresh-files", false, std::nullopt},
      {K::document, "file:close-tab", true, "CmdOrCtrl+W"},
      {K::document, "file:reopen-closed-tab", true, "CmdOrCtrl+Shift+T"},
      {K::picker, "file:new-file", false, "CmdOrCtrl+N"},
      {K::picker, "file:reopen-closed-tab", false, std::nullopt},
      {K::picker, "file:close-tab", false, std::nullopt},
      {K::picker, "file:close-window", true, "CmdOrCtrl+W"},
      {K::picker, "view:toggle-focus", false, "CmdOrCtrl+Shift+F"},
      {K::picker, "view:zoom-in", false, "CmdOrCtrl+="},
      {K::picker, "view:zoom-out", false, "CmdOrCtrl+-"},
      {K::picker, "view:actual-size", false, "CmdOrCtrl+0"},
      {K::picker, "app:settings", true, "CmdOrCtrl+,"},
      {K::picker, "help:keyboard-shortcuts", true, "CmdOrCtrl+Slash"},
  };
  for (const auto& c : cases) {
    auto menu = build(c.kind);
    const auto& e = entry(menu, c.id);
    EXPECT_EQ(e.enabled, c.enabled) << c.id << " kind " << static_cast<int>(c.kind);
    EXPECT_EQ(e.accelerator, c.accelerator) << c.id << " kind " << static_cast<int>(c.kind);
  }
  // The same window kind as in the table, but with no closed tab to reopen: the entry is now
  // disabled and also gives up CmdOrCtrl+Shift+T.
  auto no_reopen = build(K::document, false);
  EXPECT_FALSE(entry(no_reopen, "file:reopen-closed-tab").enabled);
  EXPECT_EQ(entry(no_reopen, "file:reopen-closed-tab").accelerator, std::nullopt);

  // The order of the top-level menus is part of the check; the Open Recent test below relies on
  // File being at index 1.
  std::vector<std::string> labels;
  for (const auto& s : no_reopen.submenus) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Lirn", "File", "Edit", "View", "Window", "Help"}));
}

TEST(AppMenu, AppearanceTicksOnlyAnExactTheme) {
  // The comparison is case-sensitive and has no fallback: "Dark" and an empty mode leave both
  // entries unticked.
  for (const auto& [theme, light, dark] :
       {std::tuple{"light", true, false}, std::tuple{"dark", false, true},
        std::tuple{"Dark", false, false}, std::tuple{"", false, false}}) {
    auto menu = build(desktop::WindowKind::workspace, false, theme);
    EXPECT_EQ(entry(menu, "view:theme-light").checked, light) << theme;
    EXPECT_EQ(entry(menu, "view:theme-dark").checked, dark) << theme;
  }
}

TEST(AppMenu, OpenRecentShowsEightEntriesAndClearMenu) {
  // An empty list yields one disabled placeholder, not an empty submenu.
  auto empty = desktop::build_recent_files_menu({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].id, "file:recent-empty");
  EXPECT_EQ(empty[0].label, "No Recent Files");
  EXPECT_FALSE(empty[0].enabled);

  // Ten documents exceed the limit of eight, so "note 8" and "note 9" must be missing: index 7 is
  // the last document and index 8 is already the separator.
  auto menu = build(desktop::WindowKind::workspace, false, "dark", 10);
  const auto& file = menu.submenus[1];
  const MenuEntry* recent = nullptr;
  // The submenu is found by its label, so its place inside File may change. The pointer stays
  // valid because menu lives to the end of the test.
  for (const auto& e : file.entries) {
    if (e.label == "Open Recent") recent = &e;
  }
  ASSERT_NE(recent, nullptr);
  ASSERT_EQ(recent->entries.size(), 10u);  // 8 entries, separator, Clear Menu
  EXPECT_EQ(recent->entries[7].id, "file:open-recent:7");
  EXPECT_EQ(recent->entries[7].label, "note 7");
  EXPECT_EQ(recent->entries[8].kind, MenuEntry::Kind::separator);
  EXPECT_EQ(recent->entries[9].id, "file:clear-recent");
  EXPECT_EQ(recent->entries[9].label, "Clear Menu");
}

TEST(AppMenu, AcceleratorSyntax) {
  // A valid accelerator has at least one known modifier and ends in exactly one known key. The
  // refused strings each break one part of that: "N" has no modifier, "CmdOrCtrl+" has no key,
  // "Hyper" is not a modifier, "NN" and "F25" are not keys, and "Shift+CmdOrCtrl" ends in a
  // modifier.
  for (const char* good : {"CmdOrCtrl+N", "CmdOrCtrl+Shift+T", "CmdOrCtrl+,", "CmdOrCtrl+Backslash",
                           "CmdOrCtrl+=", "CmdOrCtrl+-", "CmdOrCtrl+/", "Ctrl+F5"}) {
    EXPECT_TRUE(desktop::is_valid_accelerator(good)) << good;
  }
  for (const char* bad :
       {"", "N", "CmdOrCtrl+", "Hyper+N", "CmdOrCtrl+NN", "CmdOrCtrl+F25", "Shift+CmdOrCtrl"}) {
    EXPECT_FALSE(desktop::is_valid_accelerator(bad)) << bad;
  }
}

TEST(AppMenu, EveryAcceleratorOfTheModelCanBeBoundOnAWindow) {
  // Valid syntax is not enough for a shortcut to work: the toolkit needs its own trigger text, and
  // an accelerator without one could be shown but not bound. The three window kinds are built
  // separately because their accelerators differ.
  for (auto kind : {desktop::WindowKind::workspace, desktop::WindowKind::document,
                    desktop::WindowKind::picker}) {
    for (const auto& [keys, id] : desktop::menu_accelerators(build(kind))) {
      EXPECT_TRUE(framework::gtk_trigger_text(keys).has_value()) << keys << " of " << id;
    }
  }
  // Triggers use lower-case letters and spell punctuation as key names, so "," becomes "comma".
  // The sign and the word for the same key must meet in one trigger, as "/" and "Slash" do.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n"}, {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+=", "<Control>equal"},          {"CmdOrCtrl+Backslash", "<Control>backslash"},
      {"CmdOrCtrl+/", "<Control>slash"},          {"CmdOrCtrl+Slash", "<Control>slash"},
  };
  for (const auto& [keys, trigger] : cases)
    EXPECT_EQ(framework::gtk_trigger_text(keys), trigger) << keys;
  // An unknown modifier gives no trigger at all; dropping it would bind plain N.
  EXPECT_EQ(framework::gtk_trigger_text("Hyper+N"), std::nullopt);
}

TEST(AppMenu, ThePagesAcceleratorsReplaceTheBuiltInOnesById) {
  desktop::MenuRequest request;
  request.theme_mode = "dark";
  request.accelerators = {{"view:zoom-in", "CmdOrCtrl+Plus"},
                          {"file:close-tab", "CmdOrCtrl+F4"},
                          {"file:reopen-closed-tab", "CmdOrCtrl+Shift+R"}};
  auto built = desktop::build_app_menu(request);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(entry(*built, "view:zoom-in").accelerator, "CmdOrCtrl+Plus");
  EXPECT_EQ(entry(*built, "file:close-tab").accelerator, "CmdOrCtrl+F4");
  EXPECT_EQ(entry(*built, "view:zoom-out").accelerator, "CmdOrCtrl+-");  // not named
  // A disabled item still has none.
  EXPECT_EQ(entry(*built, "file:reopen-closed-tab").accelerator, std::nullopt);

  // "Plus" alone has no modifier. One bad override fails the whole build, and the message names
  // both the keys and the entry id.
  request.accelerators = {{"view:zoom-in", "Plus"}};
  auto bad = desktop::build_app_menu(request);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid accelerator Plus for view:zoom-in");
}

// Start-up builds the menu before the page has sent its registry: the
// built-in accelerators are the registry's.
TEST(AppMenu, TheBuiltInAcceleratorsAreThePagesRegistry) {
  // The registry is read from the source tree at run time, so LIRN_SOURCE_DIR must point to a tree
  // that holds the web sources.
  auto registry = json::parse_value(
      read_file(std::filesystem::path(LIRN_SOURCE_DIR) / "web/src/shared/commandKeys.json"));
  ASSERT_TRUE(registry.has_value()) << registry.error().text();
  const auto menu = build(desktop::WindowKind::workspace);
  std::size_t seen = 0;
  for (const auto& [command, key] : *registry->if_object()) {
    // Commands without a "menu" list have no menu entry and are passed over.
    const auto* items = key.find("menu");
    if (items == nullptr) continue;
    for (const auto& item : *items->if_array()) {
      const auto& id = *item.find("id")->if_string();
      EXPECT_EQ(entry(menu, id).accelerator, *item.find("accelerator")->if_string())
          << id << " of " << command;
      ++seen;
    }
  }
  // The loop shows that what the registry lists is in the menu; the equal totals cover the other
  // direction, so an accelerator that exists only in the built-in menu fails here.
  EXPECT_EQ(seen, desktop::menu_accelerators(menu).size());
}

TEST(AppMenu, RecentIndexParse) {
  // The whole text must be a number: one leading plus and leading zeros are accepted, a trailing
  // letter or a second sign is not. A value too large for the index type gives nothing instead of
  // wrapping round to a valid index.
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"2", 2},
      {"+2", 2},
      {"09", 9},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"x", std::nullopt},
      {"1x", std::nullopt},
      {"++1", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& [text, index] : cases)
    EXPECT_EQ(desktop::parse_recent_index(text), index) << text;
}

// Puts ten documents straight into the menu state, without an update_menu call. Index 9 is
// therefore the last valid choice and 10 the first one out of range.
struct MenuEvents : ShellFixture {
  MenuEvents() {
    auto& menu = *app.states().try_get<desktop::MenuState>();
    menu.recent_documents.with([](std::vector<json::RecentDocumentEntry>& recent) {
      for (int i = 0; i < 10; ++i) recent.push_back({"/n/" + std::to_string(i) + ".md", "n"});
    });
  }
};

TEST_F(MenuEvents, ChoicesGoToTheFocusedWindowElseMain) {
  auto other = app.add_window("other");
  auto print = app.add_window("pdf-export-1");
  print->focused = true;  // a print window never takes a menu event
  // The only focused window is the excluded print window, so these choices fall back to main.
  desktop::handle_menu_event(app, "view:zoom-in");
  desktop::handle_menu_event(app, "view:theme-light");
  desktop::handle_menu_event(app, "file:open-recent:9");
  desktop::handle_menu_event(app, "file:open-recent:+2");
  // Index 10 is one past the stored list, the next three have no readable index, and the last two
  // ids belong to no window event. None of them may add to the four events expected below.
  for (const char* ignored : {"file:open-recent:10", "file:open-recent:-1", "file:open-recent:x",
                              "file:open-recent:", "file:recent-empty", "about"}) {
    desktop::handle_menu_event(app, ignored);
  }
  using Event = std::pair<std::string, std::string>;
  // Payloads are JSON text: null for a plain command, a quoted string for the theme and for the
  // path looked up by index, where "+2" is read as 2.
  EXPECT_EQ(main->events, (std::vector<Event>{{"menu:zoom-in", "null"},
                                              {"menu:set-theme", "\"light\""},
                                              {"menu:open-recent-file", "\"/n/9.md\""},
                                              {"menu:open-recent-file", "\"/n/2.md\""}}));
  EXPECT_TRUE(print->events.empty());
  // The focus flag on print was not cleared, so the search has to pass over print to reach other.
  other->focused = true;
  desktop::handle_menu_event(app, "help:whats-new");
  EXPECT_EQ(other->events, (std::vector<Event>{{"menu:whats-new", "null"}}));
}

TEST_F(MenuEvents, WithNoWindowOpenSettingsOpensTheMainWindowAndIsTakenOnce) {
  main->destroy();
  app.add_window("pdf-export-2");  // print windows do not count as open
  desktop::handle_menu_event(app, "app:settings");
  // Opening settings is the choice that creates a window when none is open. The new page cannot
  // receive an event yet, so the request is kept as a flag that its settings_ready call collects;
  // the second call finds the flag already cleared.
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "/");
  EXPECT_EQ(dispatch(app, "settings_ready").answer->text, "true");
  EXPECT_EQ(dispatch(app, "settings_ready").answer->text, "false");

  testing::internal::CaptureStderr();
  // The window created above took the label main and has to go before the next choice can meet an
  // app without windows. That choice opens nothing and only leaves a line on stderr, which is why
  // capturing starts first.
  app.window("main")->destroy();
  desktop::handle_menu_event(app, "view:zoom-in");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[lirn] menu view:zoom-in ignored \u2014 no window open"),
            std::string::npos);
}

TEST_F(MenuEvents, UpdateMenuReplacesTheStoredListAndDumpsTheModel) {
  ScopedTempDir dir;
  ::setenv("LIRN_ALLOW_AUTOMATION", "1", 1);
  ::setenv("LIRN_TEST_MENU_DUMP", (dir / "menu.json").c_str(), 1);
  // The hook is shared by the whole program. It is put back, and both environment variables are
  // removed, before the first expectation, so a failing check cannot change the set-up of later
  // tests.
  auto saved = desktop::shell_hooks().build_app_menu;
  desktop::shell_hooks().build_app_menu = desktop::install_app_menu;
  auto outcome = dispatch(app, "update_menu",
                          R"({"recentDocuments":[{"path":"/a.md","name":"a"}],"themeMode":"light",)"
                          R"("kind":"picker","canReopenClosedTab":true})");
  desktop::shell_hooks().build_app_menu = saved;
  ::unsetenv("LIRN_TEST_MENU_DUMP");
  ::unsetenv("LIRN_ALLOW_AUTOMATION");
  EXPECT_EQ(outcome.answer->text, "null");
  EXPECT_EQ(app.states().try_get<desktop::MenuState>()->recent_documents.snapshot().size(), 1u);
  auto dump = read_file(dir / "menu.json");
  EXPECT_NE(dump.find(R"({"kind":"item","id":"file:open-recent:0","label":"a","enabled":true})"),
            std::string::npos);
  // The keys show that the kind in the call reached the builder: a picker window has CmdOrCtrl+W
  // on Close Window, while a workspace window would have CmdOrCtrl+Shift+W.
  EXPECT_NE(
      dump.find(
          R"("id":"file:close-window","label":"Close Window","enabled":true,"accelerator":"CmdOrCtrl+W")"),
      std::string::npos);
}

TEST(AppMenu, OnlyQuitIsBoundNativelySoThePageOwnsEveryOtherKey) {
  // The menu model carries many accelerators, but the list bound on a window must hold quit alone.
  // A second entry here would take a key that the page is meant to handle.
  auto bound = desktop::window_accelerators();
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].first, "CmdOrCtrl+Q");
  EXPECT_EQ(bound[0].second, desktop::kQuitAcceleratorId);
  EXPECT_EQ(framework::gtk_trigger_text(bound[0].first), "<Control>q");
}

}  // namespace
}  // namespace lirn::test
