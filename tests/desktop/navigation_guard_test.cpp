/*
 * Checks what happens when a page tries to navigate away. The first test runs a table of URLs
 * through the classifier, with real files on disk because the decision depends on what a file URL
 * points to. The second goes through the guard itself, which returns whether the navigation may
 * proceed and passes a followed note link to the main window as an event.
 */
#include "desktop/navigation_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/opened_documents.h"
#include "desktop/states/opened_documents_state.h"
#include "dispatch_helpers.h"
#include "fake_app.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

using Kind = desktop::NavigationDecision::Kind;

TEST(NavigationGuard, Decisions) {
  ScopedTempDir dir;
  write_file(dir / "plan.md", "# plan");
  write_file(dir / "photo.png", "png");
  write_file(dir / "a b#.md", "x");
  // A directory with a note's extension, so the extension alone cannot decide the case.
  std::filesystem::create_directories(dir / "folder.md");
  std::filesystem::create_symlink(dir / "plan.md", dir / "link.md");
  const std::string root = "file://" + dir.path().string();
  struct Case {
    std::string url;
    Kind kind;
    // Left out in most rows, so those run with the development server untrusted.
    bool trust_dev = false;
  };
  const Case cases[] = {
      {root + "/plan.md", Kind::open_document},
      {"file://localhost" + dir.path().string() + "/plan.md", Kind::open_document},
      {root + "/link.md", Kind::open_document},
      {root + "/a%20b%23.md", Kind::open_document},
      {root + "/photo.png", Kind::block},
      {root + "/missing.md", Kind::block},
      {root + "/folder.md", Kind::block},
      {"file://otherhost" + dir.path().string() + "/plan.md", Kind::block},
      {"https://example.com/", Kind::block},
      {"lirn://localhost/", Kind::allow},
      {"lirn://localhost/workspace?path=%2Fa", Kind::allow},
      {"LIRN://LOCALHOST:8080/x", Kind::allow},
      {"lirn://evil/", Kind::block},
      {"lirn://user@localhost/", Kind::block},
      {"http://localhost:1420/", Kind::block},  // release builds do not trust the dev server
      {"http://localhost:1420/", Kind::allow, true},
      {"http://localhost:1421/", Kind::block, true},
      {"http://localhost/", Kind::block, true},
      {"http://localhost:1420.evil.com/", Kind::block, true},
      {"about:blank", Kind::block},
  };
  for (const auto& c : cases) {
    auto decision = desktop::classify_navigation(c.url, c.trust_dev);
    EXPECT_EQ(decision.kind, c.kind) << c.url;
    // Only the prefix is checked here, which lets the symlink row pass whether or not the link is
    // resolved.
    if (c.kind == Kind::open_document) {
      EXPECT_TRUE(decision.path.starts_with(dir.path().string())) << c.url;
    }
  }
  // The path comes back decoded: %20 becomes a space and %23 a hash, which unescaped would have
  // begun the URL's fragment.
  EXPECT_EQ(desktop::classify_navigation(root + "/a%20b%23.md", false).path,
            (dir / "a b#.md").string());
}

TEST_F(ShellFixture, AFollowedNoteLinkIsHandedOverAndTheNavigationRefused) {
  ScopedTempDir dir;
  write_file(dir / "plan.md", "# plan");
  // Taking the pending list marks the front end as ready; without this the path would be queued
  // and no event sent.
  desktop::take_pending_documents(*app.states().try_get<desktop::OpenedDocumentsState>());
  EXPECT_FALSE(desktop::guard_navigation(app, "main", "file://" + (dir / "plan.md").string()));
  ASSERT_EQ(main->events.size(), 1u);
  EXPECT_EQ(main->events[0].first, "native:open-documents");
  EXPECT_EQ(main->events[0].second, "[\"" + (dir / "plan.md").string() + "\"]");
  EXPECT_FALSE(desktop::guard_navigation(app, "main", "https://example.com/"));
  EXPECT_TRUE(desktop::guard_navigation(app, "main", "lirn://localhost/documents"));
  // Still one event: neither the blocked web address nor the allowed page reached the document
  // hand-over.
  EXPECT_EQ(main->events.size(), 1u);
}

}  // namespace
}  // namespace lirn::test
