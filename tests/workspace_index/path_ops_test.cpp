// Upsert, remove, rename, search and backlinks through the manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "workspace_index/manager.h"
#include "workspace_index/search.h"

namespace lirn::workspace_index::test {
namespace {

// Checks the path rules as a table, then drives one manager over a small real workspace through
// upsert, remove, rename, search and backlinks. Each PathOps test starts with four files on disk
// and an index that is open but not built, so a test that needs those files found must reconcile
// or upsert them first. Statuses are compared with earlier ones: a call that changes nothing
// returns an equal status, and one that commits moves the revision by one. Failures are compared
// as formatted text, so the wording of the messages is part of what is tested.
TEST(RelativeDocumentPath, Table) {
  // The NUL case passes its length, 9, because a plain literal would end at the NUL and turn the
  // case into the valid path "/w/a".
  struct Case {
    std::string path;
    std::string expected;  // relative path, or "!" + reason
  } cases[] = {
      {"/w/notes/a.md", "notes/a.md"},
      {"/w/a\\b.md", "a\\b.md"},
      {"/w", "!outside the active workspace"},
      {"/w/", "!empty relative path"},
      {"/w/a//b.md", "!traversal segment"},
      {"/w/./a.md", "!traversal segment"},
      {"/w/../x.md", "!traversal segment"},
      {"/w/dir/", "!traversal segment"},
      {"/wx/a.md", "!outside the active workspace"},
      {"/W/a.md", "!outside the active workspace"},
      {std::string("/w/a\0b.md", 9), "!NUL byte"},
  };
  // Trailing slashes on the root must not change any result; "/w//" still gives "notes/a.md",
  // while a double slash further down the path stays an error.
  for (const char* root : {"/w", "/w/", "/w//"}) {
    for (const auto& c : cases) {
      auto r = relative_document_path(root, c.path);
      std::string got = r ? *r : "!" + r.error().message;
      EXPECT_EQ(got, c.expected) << root << " " << c.path;
    }
  }
}

// The fixture is declared before the manager, so the manager is destroyed first, while the fixture
// it was opened on still exists.
class PathOps : public ::testing::Test {
 protected:
  IndexFixture fx;
  WorkspaceIndexManager m;
  void SetUp() override {
    fx.write("a.md", "alpha links to [[b]]");
    fx.write("b.md", "beta");
    fx.write("dir/one.md", "one [[b]]");
    fx.write("dir/two.md", "two");
    // Opening indexes none of the four files; the first upsert below reports a document count of
    // 1, not 5.
    m.open_workspace_index(fx.cache, fx.ws);
  }
  std::string error_of(const std::expected<IndexStatus, IndexError>& r) {
    return r ? "ok" : format_index_error(r.error());
  }
};

// Before a first build has committed anything, queries find nothing; paths
// are checked from the start.
TEST_F(PathOps, QueriesBeforeTheFirstBuildFindNothingAndCheckPaths) {
  // value() throws on an error, so these lines demand a successful empty list, not merely the
  // absence of hits.
  EXPECT_TRUE(m.search_workspace_index(fx.ws, "alpha", 20).value().empty());
  EXPECT_TRUE(m.backlinks_for_path(fx.ws, fx.path("b.md"), 20).value().empty());
  // The first pass checks the path before anything is built and then reconciles; the second
  // repeats the check on the built index.
  for (int built = 0; built < 2; ++built) {
    auto outside = m.backlinks_for_path(fx.ws, "/elsewhere/b.md", 20);
    ASSERT_FALSE(outside);
    EXPECT_EQ(format_index_error(outside.error()), "invalid path: outside the active workspace");
    if (!built) {
      ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
    }
  }
  // A trailing slash on the workspace still names the open one.
  auto links = m.backlinks_for_path(fx.ws + "/", fx.path("b.md"), 20).value();
  // Ordered by document id, which follows the walk's listing order.
  std::sort(links.begin(), links.end(),
            [](auto& a, auto& b) { return a.sourceFile < b.sourceFile; });
  EXPECT_EQ(links, (std::vector<Backlink>{{fx.path("a.md"), "alpha links to [[b]]"},
                                          {fx.path("dir/one.md"), "one [[b]]"}}));
  auto hits = m.search_workspace_index(fx.ws, "alpha", 20).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, fx.path("a.md"));
  // Another workspace is an error, not an empty result, so a caller can tell it from a search
  // without hits.
  EXPECT_FALSE(m.search_workspace_index("/other", "alpha", 20));
}

TEST_F(PathOps, UpsertWithAndWithoutContent) {
  // An upsert while building makes the index ready and searchable at once.
  auto s1 =
      m.upsert_indexed_path(fx.ws, fx.path("new.md"), std::string_view("brand new text")).value();
  EXPECT_EQ(s1.state, IndexState::ready);
  EXPECT_EQ(s1.revision, 1u);
  EXPECT_EQ(s1.documentCount, 1u);
  EXPECT_EQ(m.search_workspace_index(fx.ws, "brand", 20).value().size(), 1u);
  // Same text again: unchanged status.
  EXPECT_EQ(
      m.upsert_indexed_path(fx.ws, fx.path("new.md"), std::string_view("brand new text")).value(),
      s1);
  // From disk.
  auto s2 = m.upsert_indexed_path(fx.ws, fx.path("b.md"), std::nullopt).value();
  // Revision 2, not 3: the repeated upsert of the same text took no revision.
  EXPECT_EQ(s2.revision, 2u);
  EXPECT_EQ(m.search_workspace_index(fx.ws, "beta", 20).value().size(), 1u);
  // A missing file without content is no error.
  EXPECT_EQ(m.upsert_indexed_path(fx.ws, fx.path("gone.md"), std::nullopt).value(), s2);
  EXPECT_EQ(error_of(m.upsert_indexed_path(fx.ws, fx.ws + "/", std::nullopt)),
            "invalid path: empty relative path");
  // Sharing the root's leading characters is not enough: the longer name is another workspace and
  // is refused, although the file lies in the open one.
  EXPECT_EQ(error_of(m.upsert_indexed_path(fx.ws + "x", fx.path("b.md"), std::nullopt)),
            "workspace is not the active index generation");
}

TEST_F(PathOps, KeptVocabularyMatchesAScanAndFollowsChanges) {
  fx.write("c.md", "gardens gardens");
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  auto terms = [&](const char* q) {
    auto hits = m.search_workspace_index(fx.ws, q, 20).value();
    return hits.empty() ? std::vector<std::string>{} : hits[0].matchedTerms;
  };
  // Searches the same index file through a separate reader with default options, so the variants
  // come from the vocabulary table and not from what the manager keeps.
  auto scanned = [&](const char* q) {
    auto reader = open_reader(m.read_snapshot(fx.ws)->index_file).value();
    auto hits = search_index(reader, fx.ws, q, 20).value();
    return hits.empty() ? std::vector<std::string>{} : hits[0].matchedTerms;
  };
  EXPECT_EQ(terms("garden"), (std::vector<std::string>{"garden", "gardens"}));
  EXPECT_EQ(terms("garden"), scanned("garden"));
  // A new near term is a variant at the next search.
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("d.md"), std::string_view("gardin")));
  EXPECT_EQ(terms("garden"), (std::vector<std::string>{"garden", "gardens", "gardin"}));
  // Only c.md holds "gardens", so removing it must take that variant out of the kept vocabulary
  // too.
  ASSERT_TRUE(m.remove_indexed_path(fx.ws, fx.path("c.md")));
  EXPECT_EQ(terms("garden"), (std::vector<std::string>{"garden", "gardin"}));
  EXPECT_EQ(terms("garden"), scanned("garden"));
}

TEST_F(PathOps, UpsertRefusesSymlinks) {
  // The target is an ordinary note inside the workspace; the link itself is refused, even when the
  // caller supplies the text.
  fs::create_symlink(fx.root / "a.md", fx.root / "link.md");
  EXPECT_EQ(error_of(m.upsert_indexed_path(fx.ws, fx.path("link.md"), std::string_view("x"))),
            "invalid path: symlinked document");
  lirn::test::write_file(fx.tmp.path() / "outside/secret.md", "secret");
  // Here the file is regular and a folder above it is the link, so checking the last path
  // component alone would let it through.
  fs::create_directory_symlink(fx.tmp.path() / "outside", fx.root / "out");
  EXPECT_EQ(error_of(m.upsert_indexed_path(fx.ws, fx.path("out/secret.md"), std::nullopt)),
            "invalid path: path escapes the workspace via symlink");
  EXPECT_TRUE(m.search_workspace_index(fx.ws, "secret", 20).value().empty());
}

TEST_F(PathOps, RemoveAndRenameDocumentsAndFolders) {
  auto built = m.reconcile_workspace_index(fx.ws).value();
  EXPECT_EQ(built.documentCount, 4u);
  // A folder remove advances once.
  auto removed = m.remove_indexed_path(fx.ws, fx.path("dir")).value();
  // Two documents go in one revision, which leaves 4 - 2 = 2.
  EXPECT_EQ(removed.revision, built.revision + 1);
  EXPECT_EQ(removed.documentCount, 2u);
  EXPECT_EQ(m.remove_indexed_path(fx.ws, fx.path("nothing")).value(), removed);

  // Only the index is told of the move; a.md stays where it is on disk, and the hit below must
  // still carry the new path.
  auto renamed = m.rename_indexed_path(fx.ws, fx.path("a.md"), fx.path("archive/a.md")).value();
  EXPECT_EQ(renamed.revision, removed.revision + 1);
  auto hits = m.search_workspace_index(fx.ws, "alpha", 20).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, fx.path("archive/a.md"));
  EXPECT_EQ(m.rename_indexed_path(fx.ws, fx.path("nothing"), fx.path("else")).value(), renamed);
  // The source is valid and indexed, so the error shows that the target path is checked as well.
  EXPECT_EQ(error_of(m.rename_indexed_path(fx.ws, fx.path("b.md"), fx.path("../b.md"))),
            "invalid path: traversal segment");
}

}  // namespace
}  // namespace lirn::workspace_index::test
