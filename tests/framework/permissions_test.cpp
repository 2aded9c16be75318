/*
 * Builds a context from a fixture bundle and checks what it lets each window do. Permission
 * queries combine a command key, a window label and whether the page is local, and the answer is a
 * list of grants: an empty list means refusal, and each grant brings its own scope. The glob
 * matcher is tested on its own. The last tests call generated_context directly, to see that bad
 * input gives an error text rather than a context and that good input fills in identity and window
 * options.
 */
#include "framework/permissions.h"

#include <gtest/gtest.h>

#include "fixture_bundle.h"
#include "framework/context.h"

namespace lirn::framework {
namespace {

// GoogleTest makes a new object of this class for each test, so each one starts from a newly built
// context.
class PermissionTableTest : public ::testing::Test {
 protected:
  test::FixtureBundle fixture{{{"/index.html", "x"}}};
  // Has to stay below fixture: members are initialised in the order they are declared, and this
  // one reads fixture.bundle.
  std::shared_ptr<const Context> context = *generated_context(fixture.bundle);
  // Asks as a local page. The remote case needs false as the third argument, so the test calls
  // check itself for that.
  bool allowed(std::string_view key, std::string_view label) const {
    return !context->permissions.check(key, label, true).empty();
  }
};

TEST_F(PermissionTableTest, GrantsFollowTheWindowLabel) {
  // Pins the size of the table, so a key added or lost is noticed even when it is not among the
  // sampled cases below.
  EXPECT_EQ(context->permissions.key_count(), 127u);
  struct Case {
    std::string_view key;
    // Expected answers for the labels "main" and "pdf-export-3"; the other labels in the loop are
    // refused whatever the key.
    bool main;
    bool print;
  };
  const Case cases[] = {
      // Queries of the core defaults: both kinds of window.
      {"plugin:app|version", true, true},
      {"plugin:app|name", true, true},
      {"plugin:event|emit", true, true},
      {"plugin:event|listen", true, true},
      {"plugin:path|join", true, true},
      {"plugin:window|is_maximized", true, true},
      {"plugin:window|theme", true, true},
      {"plugin:menu|new", true, true},
      // Main window only.
      {"plugin:fs|read_text_file", true, false},
      {"plugin:fs|write_file", true, false},
      {"plugin:fs|watch", true, false},
      {"plugin:dialog|open", true, false},
      {"plugin:opener|open_url", true, false},
      {"plugin:process|restart", true, false},
      {"plugin:updater|check", true, false},
      {"plugin:snap-layout|update_snap_bounds", true, false},
      {"plugin:window|close", true, false},
      {"plugin:window|start_dragging", true, false},
      {"plugin:window|toggle_maximize", true, false},
      {"plugin:webview|create_webview_window", true, false},
      // Nobody.
      {"plugin:fs|read_file", false, false},
      {"plugin:fs|create", false, false},
      {"plugin:fs|truncate", false, false},
      {"plugin:fs|lstat", false, false},
      {"plugin:fs|read_text_file_lines", false, false},
      {"plugin:window|hide", false, false},
      {"plugin:window|set_size", false, false},
      {"plugin:window|maximize", false, false},
      {"plugin:window|set_decorations", false, false},
      {"plugin:snap-layout|fallback_update_snap_bounds", false, false},
      {"plugin:nope|anything", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(c.key, "main"), c.main) << c.key << " from main";
    EXPECT_EQ(allowed(c.key, "pdf-export-3"), c.print) << c.key << " from a print window";
    EXPECT_FALSE(allowed(c.key, "picker")) << c.key << " from an unknown label";
    // Begins with "main" but is a different label, so this fails if labels were ever compared by
    // prefix.
    EXPECT_FALSE(allowed(c.key, "main2")) << c.key;
    // The label alone is not enough: the same "main" that passes above gets no grants once the
    // page is remote.
    EXPECT_FALSE(context->permissions.check(c.key, "main", false).size())
        << c.key << " from a remote page";
  }
}

TEST_F(PermissionTableTest, ScopesTravelWithTheirGrants) {
  auto write = context->permissions.check("plugin:fs|write", "main", true);
  // Stops the test on a wrong count; with an empty list the loop below would pass without checking
  // anything.
  ASSERT_EQ(write.size(), 2u);  // fs:allow-write and fs:allow-write-file
  for (const Grant* g : write) {
    // Must be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(g->scope_allow.size(), 1u);
    EXPECT_EQ(g->scope_allow.front(), (std::pair<std::string, std::string>{"path", "**"}));
  }
  // Granted twice (core defaults and the controls capability).
  EXPECT_EQ(context->permissions.check("plugin:window|is_focused", "main", true).size(), 2u);
  // Vectors compare element by element, so the order of the patterns counts too.
  EXPECT_EQ(context->permissions.global_scope("opener", "url"),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// A star may match nothing and may cross slashes, and the pattern must cover the whole text. For
// "a*b*c" on "axxbyyc" the stars take "xx" and "yy" and the last c ends the text; "axxbyy" fails
// because no c is left.
TEST(GlobMatch, StarMatchesAnyRun) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main-2", false},
      {"pdf-export-*", "pdf-export-1", true},
      {"pdf-export-*", "pdf-export-", true},
      {"pdf-export-*", "pdf-expor", false},
      {"**", "/any/.hidden/path", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"https://*", "https://x.y/z", true},
      {"https://*", "file:///etc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(GeneratedContext, MalformedConfigurationFails) {
  test::FixtureBundle fixture{{{"/index.html", "x"}}};
  EmbeddedBundle bundle = fixture.bundle;
  bundle.app_config_json = "{\"identity\": ";
  auto broken = generated_context(bundle);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("app configuration: ")) << broken.error();

  // Starts again from the good bundle, otherwise the broken configuration would still be there and
  // could hide the capability error.
  bundle = fixture.bundle;
  std::string_view unknown[] = {
      R"({"identifier":"x","windows":["main"],"permissions":["fs:allow-everything"]})"};
  bundle.capabilities_json = unknown;
  auto bad_permission = generated_context(bundle);
  ASSERT_FALSE(bad_permission.has_value());
  EXPECT_EQ(bad_permission.error(), "capability x: unknown permission fs:allow-everything");

  // A bundle with nothing set is an error as well, not an empty context.
  EXPECT_FALSE(generated_context(EmbeddedBundle{}).has_value());
}

// The expected values repeat the configuration held by the fixture bundle, so the two have to be
// changed together.
TEST(GeneratedContext, ReadsIdentityAndTheWindowTemplate) {
  test::FixtureBundle fixture{{{"/index.html", "x"}}};
  auto context = *generated_context(fixture.bundle);
  EXPECT_EQ(context->identity.product_name, "Lirn");
  EXPECT_EQ(context->identity.version, "0.2.10");
  EXPECT_EQ(context->identity.identifier, "co.corvath.lirn");
  ASSERT_EQ(context->windows.size(), 1u);
  const WindowOptions& main = context->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 860);
  EXPECT_EQ(main.min_width, 1024);
  EXPECT_EQ(main.min_height, 720);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_EQ(context->updater.pubkey.size(), 152u);
}

}  // namespace
}  // namespace lirn::framework
