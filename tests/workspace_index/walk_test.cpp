// The walk's skip rules, its caps and reconcile over a real folder tree.
#include "workspace_index/walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "workspace_index/manager.h"
#include "workspace_index/store.h"

namespace lirn::workspace_index::test {
namespace {

// Checks which files the folder walk reports and how a reconcile turns them into index rows. The
// walk tests build a tree on disk and compare relative paths, sorted here so that directory order
// does not matter. The Reconcile tests go through the manager: they open the index, change files,
// reconcile, and then count rows over a separate connection. A run that changes content raises the
// revision by one however many files it touches, and a failed run must leave the stored rows as
// they were.
std::vector<std::string> walked(const fs::path& root, WalkOptions options = {}) {
  std::vector<WalkedDocument> docs;
  walk_index_documents(root, "/ws", "", 0, docs, options);
  std::vector<std::string> out;
  for (auto& d : docs) out.push_back(d.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

// First line of a CACHEDIR.TAG file, the common marker for cache folders. The walk skips a folder
// whose tag starts with it.
constexpr const char* kSignature = "Signature: 8a477f597d28d172789f06886806bc55";

TEST(Walk, SkipRules) {
  IndexFixture fx;
  // Extensions match in any case, so "A.MD" is in. Only the last extension counts, which leaves
  // out "e.md.bak", and it must match whole, which leaves out "c.mdx".
  struct Case {
    const char* file;
    bool indexed;
  } cases[] = {
      {"keep.md", true},
      {"A.MD", true},
      {"b.Markdown", true},
      {"data.csv", true},
      {"c.mdx", false},
      {"d", false},
      {"e.md.bak", false},
      {".notes.md", false},
      {".git/x.md", false},
      {".obsidian/x.md", false},
      {"node_modules/x.md", false},
      {"sub/node_modules/x.md", false},
      {"venv/x.md", false},
      {"cache/x.md", false},
      {"badtag/x.md", true},
      {"fakevenv/x.md", true},
      {"sub/deep/y.md", true},
      {"weird\xff.md", true},
  };
  for (const auto& c : cases) fx.write(c.file, "body");
  fx.write("venv/pyvenv.cfg", "home = /usr");
  fx.write("cache/CACHEDIR.TAG", std::string(kSignature) + "\n# extra");
  // Differs from the signature in its last character, so the name of the tag file alone is not
  // enough to skip the folder.
  fx.write("badtag/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc5X");
  fs::create_directories(fx.root / "fakevenv/pyvenv.cfg");  // a folder, not a file
  fx.write("pyvenv.cfg", "the root itself is always walked");
  fx.write("outside/linked.md", "x");
  // Both links lead to files that would be indexed under their own paths, so their absence below
  // shows that links are not followed.
  fs::create_directory_symlink(fx.root / "outside", fx.root / "link-dir");
  fs::create_symlink(fx.root / "keep.md", fx.root / "link.md");

  auto got = walked(fx.root);
  for (const auto& c : cases) {
    std::string rel = c.file;
    // The byte 0xff is not valid UTF-8, so the reported path has the replacement character in its
    // place while the name on disk keeps the byte.
    if (rel == "weird\xff.md") rel = "weird\uFFFD.md";
    // Counting instead of searching also catches a file that is reported twice.
    EXPECT_EQ(std::count(got.begin(), got.end(), rel), c.indexed ? 1 : 0) << c.file;
  }
  EXPECT_EQ(std::count(got.begin(), got.end(), "link-dir/linked.md"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "link.md"), 0);
  EXPECT_TRUE(is_tool_directory(fx.root / "venv"));
  EXPECT_FALSE(is_tool_directory(fx.root / "badtag"));
}

TEST(Walk, DepthAndEntryCaps) {
  IndexFixture fx;
  std::string deep;
  for (int i = 1; i <= 5; ++i) {
    deep += "d/";
    fx.write(deep + "at" + std::to_string(i) + ".md", "x");
  }
  WalkOptions options;
  // Files inside the third folder are still reported; at4.md and at5.md lie deeper and are left
  // out.
  options.limits.max_depth = 3;
  EXPECT_EQ(walked(fx.root, options),
            (std::vector<std::string>{"d/at1.md", "d/d/at2.md", "d/d/d/at3.md"}));
  // The depth is raised well past the five folders so that only the entry cap can shorten the
  // result. The number is checked, not which two files came back.
  options.limits = {.max_entries = 2, .max_depth = 64};
  EXPECT_EQ(walked(fx.root, options).size(), 2u);
}

TEST(Walk, RealDepthLimitIs64Folders) {
  IndexFixture fx;
  std::string deep;
  for (int i = 1; i <= 65; ++i) deep += "f/";
  fx.write(deep + "too-deep.md", "x");
  // Dropping one "f/" from 65 leaves 64 folders, so this file lies just inside the limit and the
  // one above just outside, on the same chain.
  fx.write(deep.substr(2) + "deepest.md", "x");  // inside 64 folders
  auto got = walked(fx.root);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ends_with("/deepest.md"));
}

class Reconcile : public ::testing::Test {
 protected:
  IndexFixture fx;
  WorkspaceIndexManager m;
  // On failure this records the error and returns a default status, so the calling test goes on to
  // its own checks.
  IndexStatus reconcile() {
    auto r = m.reconcile_workspace_index(fx.ws);
    EXPECT_TRUE(r) << (r ? "" : format_index_error(r.error()));
    return r.value_or(IndexStatus{});
  }
  std::int64_t count(const std::string& sql) {
    // The index path depends on the text of the root path, so symbolic links in it are resolved
    // first to reach the manager's file. A separate connection sees committed rows only.
    auto conn = raw_connection(index_db_path(fx.cache, fs::canonical(fx.root).string()));
    return scalar(conn, sql);
  }
};

TEST_F(Reconcile, BuildsThenPicksUpChangesOnly) {
  fx.write("a.md", "alpha [[b]]");
  fx.write("b.md", "beta");
  fx.write("notes/c.md", "gamma");
  // Nine MiB is over the body limit: the file still counts as a document, but its stored body is
  // empty.
  fx.write("big.md", std::string(9 << 20, 'x'));
  // "zeta " takes five bytes, so the filler brings the body exactly to the limit, and it is still
  // indexed.
  fx.write("exact.md", "zeta " + std::string(kMaxIndexedBodyBytes - 5, 'y'));
  fx.write("latin1.md", "caf\xe9 bytes");
  EXPECT_EQ(m.open_workspace_index(fx.cache, fx.ws).state, IndexState::building);
  auto first = reconcile();
  EXPECT_EQ(first.state, IndexState::ready);
  EXPECT_EQ(first.documentCount, 6u);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'zeta'"), 1);
  EXPECT_EQ(count("SELECT length(body) FROM docs_fts WHERE name = 'big.md'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE body = 'caf\uFFFD bytes'"), 1);

  EXPECT_EQ(reconcile().revision, first.revision);  // nothing changed

  // Touched, same content: the time is stored, the revision stays.
  age_file(fx.root / "b.md", 1000);
  EXPECT_EQ(reconcile().revision, first.revision);
  // Comparing with a.md, which was not touched, shows the older time was stored although the
  // revision stayed.
  EXPECT_LT(count("SELECT mtime_ms FROM documents WHERE rel_path = 'b.md'"),
            count("SELECT mtime_ms FROM documents WHERE rel_path = 'a.md'"));

  fx.write("a.md", "changed [[c]]");
  fx.write("new.md", "fresh");
  fs::remove(fx.root / "b.md");
  auto after = reconcile();
  // One edit, one new file and one removal make a single step of the revision; the count stays at
  // six because one file came and one went.
  EXPECT_EQ(after.revision, first.revision + 1);
  EXPECT_EQ(after.documentCount, 6u);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'beta'"), 0);
  // The edited a.md no longer links to b, so its old link row must go as the new one arrives.
  EXPECT_EQ(count("SELECT count(*) FROM links WHERE target_key = 'b'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM links WHERE target_key = 'c'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'fresh'"), 1);

  // The next open trusts the completed build.
  EXPECT_EQ(m.open_workspace_index(fx.cache, fx.ws).state, IndexState::updating);
  EXPECT_EQ(reconcile().state, IndexState::ready);
}

TEST_F(Reconcile, SqliteFailureRollsBackTheWholeBuild) {
  fx.write("a.md", "alpha");
  m.open_workspace_index(fx.cache, fx.ws);
  const auto before = reconcile();
  fx.write("b.md", "beta");
  fx.write("c.md", "gamma");
  fs::remove(fx.root / "a.md");
  {
    auto conn = raw_connection(index_db_path(fx.cache, fs::canonical(fx.root).string()));
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so anything
    // already done for a.md or b.md has to be rolled back by the reconcile itself.
    ASSERT_TRUE(
        conn.exec("CREATE TRIGGER fail_c BEFORE INSERT ON documents WHEN NEW.rel_path = 'c.md' "
                  "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
  }
  auto r = m.reconcile_workspace_index(fx.ws);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_index_error(r.error()), "sqlite error: injected failure");
  EXPECT_EQ(m.current_index_status(), before);  // a later build failure keeps the ready state
  EXPECT_EQ(count("SELECT count(*) FROM documents"), 1);
  // The file a.md is gone from disk, yet its row must survive, because its removal belonged to the
  // failed run.
  EXPECT_EQ(count("SELECT count(*) FROM documents WHERE rel_path = 'a.md'"), 1);
}

TEST_F(Reconcile, FailedFirstBuildLeavesIndexDegraded) {
  fx.write("a.md", "alpha");
  m.open_workspace_index(fx.cache, fx.ws);
  {
    auto conn = raw_connection(index_db_path(fx.cache, fs::canonical(fx.root).string()));
    // Without a WHEN condition the trigger stops the very first insert, so no build ever
    // completes. With no earlier ready state to fall back on, the status becomes degraded and
    // carries the error text.
    ASSERT_TRUE(conn.exec(
        "CREATE TRIGGER f BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'disk'); END;"));
  }
  ASSERT_FALSE(m.reconcile_workspace_index(fx.ws));
  auto status = m.current_index_status().value();
  EXPECT_EQ(status.state, IndexState::degraded);
  EXPECT_EQ(status.degradedReason, "sqlite error: disk");
}

}  // namespace
}  // namespace lirn::workspace_index::test
