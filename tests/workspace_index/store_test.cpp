// Document store operations on a real index file.
#include "workspace_index/store.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace lirn::workspace_index::test {
namespace {

// Runs the document store functions against a real index file and checks the outcome with direct
// SQL on the same connection. SetUp opens the schema and keeps just the writer connection; the
// upsert helper turns a path and a body into a stored document, and the tests then list, rename or
// remove what it stored. One store call has to keep the documents, the links and both full-text
// tables in step, so the checks look at several tables after a single call.
class Store : public ::testing::Test {
 protected:
  IndexFixture fx;
  Connection db;
  void SetUp() override {
    auto file = fx.cache / "workspace-index" / "s.db";
    // SQLite creates a missing database file but not its missing parent folders, so they have to
    // exist before the open.
    fs::create_directories(file.parent_path());
    db = std::move(open_index_schema(file, "/root").value().writer);
  }
  bool upsert(const std::string& rel, const std::string& body, std::int64_t mtime = 1) {
    auto slash = rel.rfind('/');
    DocumentUpsert doc{mtime, rel, slash == std::string::npos ? rel : rel.substr(slash + 1), body,
                       static_cast<std::int64_t>(body.size())};
    // True means the text was rewritten; false means the body was the same and just the time and
    // size were updated.
    return upsert_document(db, doc).value();
  }
  std::vector<std::string> paths() {
    return column_texts(db, "SELECT rel_path FROM documents ORDER BY rel_path");
  }
  std::int64_t count(const std::string& sql) { return scalar(db, sql); }
};

TEST_F(Store, UpsertRewritesOnlyWhenBodyOrNameChanged) {
  EXPECT_TRUE(upsert("a.md", "alpha [[B]]"));
  EXPECT_FALSE(upsert("a.md", "alpha [[B]]", 99));  // same body: only time and size
  EXPECT_EQ(count("SELECT mtime_ms FROM documents"), 99);
  EXPECT_TRUE(upsert("a.md", "beta"));
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'beta'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'alpha'"), 0);
  // "beta" holds no [[...]], so the link row stored for the first body has to go together with its
  // text.
  EXPECT_EQ(count("SELECT count(*) FROM links"), 0);

  // A stored hash of the wrong length never counts as unchanged.
  ASSERT_TRUE(db.exec("UPDATE documents SET content_hash = x'0011'"));
  EXPECT_TRUE(upsert("a.md", "beta"));
  // length() of a blob counts bytes, so the two-byte value has been replaced by a full 32-byte
  // hash.
  EXPECT_EQ(count("SELECT length(content_hash) FROM documents"), 32);
}

TEST_F(Store, BodiesOverEightMiBAreIndexedByNameOnly) {
  std::string exact(kMaxIndexedBodyBytes, 'a');
  // Six characters replace six, so the body stays exactly at the limit while gaining a word to
  // search for.
  exact.replace(0, 6, "zebra ");
  std::string over = exact + "b";
  EXPECT_TRUE(upsert("exact.md", exact));
  EXPECT_TRUE(upsert("over.md", over));
  // Both bodies start with "zebra", yet one row matches: the limit itself is still indexed, one
  // byte more is not.
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'zebra'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'name:over'"), 1);
  EXPECT_EQ(count("SELECT size FROM documents WHERE rel_path='over.md'"),
            static_cast<std::int64_t>(kMaxIndexedBodyBytes + 1));
}

TEST_F(Store, FolderMatchingIsExactAndCaseSensitive) {
  // These paths catch loose matching. As an unescaped LIKE pattern, "50%_done/%" would also take
  // "50X_done/a.md", with % matching nothing and _ matching X. LIKE also ignores ASCII case, which
  // would merge Notes and notes. "a" is both a document and a folder, and "ab/c.md" merely shares
  // its first letter.
  for (const char* p :
       {"50%_done/a.md", "50X_done/a.md", "Notes/a.md", "notes/a.md", "a", "a/x.md", "ab/c.md"})
    upsert(p, p);
  struct Case {
    const char* folder;
    std::vector<std::string> listed;
  } cases[] = {
      {"50%_done", {"50%_done/a.md"}},
      {"Notes", {"Notes/a.md"}},
      {"a", {"a/x.md"}},
      {"a/", {"a/x.md"}},
      {"missing", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    auto listed = list_documents_under(db, c.folder).value();
    for (auto& [id, path] : listed) got.push_back(path);
    // Sorting keeps the order in which the store lists documents out of the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.listed) << c.folder;
  }
  EXPECT_EQ(remove_folder(db, "Notes").value(), 1u);
  EXPECT_EQ(remove_folder(db, "a").value(), 1u);  // neither "a" itself nor ab/c.md
  EXPECT_EQ(paths(), (std::vector<std::string>{"50%_done/a.md", "50X_done/a.md", "a", "ab/c.md",
                                               "notes/a.md"}));
  // Seven documents were stored and two removed, so five full-text rows must remain.
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts"), 5);
}

TEST_F(Store, RenameMovesDocumentAndFolderKeepingLinksAndHash) {
  upsert("a", "own body [[x]]");
  upsert("a/one.md", "first");
  upsert("a/two.md", "second [[y]]");
  upsert("A/other.md", "other");
  // Ordering by id rather than by path keeps this list comparable after the paths have changed.
  const auto hashes = column_texts(db, "SELECT hex(content_hash) FROM documents ORDER BY id");
  auto moved = rename_path(db, "a", "b");
  ASSERT_TRUE(moved) << format_index_error(moved.error());
  // One call moves the document "a" and the two documents under "a/"; "A/other.md" differs in case
  // and stays.
  EXPECT_EQ(*moved, 3u);
  EXPECT_EQ(paths(), (std::vector<std::string>{"A/other.md", "b", "b/one.md", "b/two.md"}));
  EXPECT_EQ(column_texts(db, "SELECT hex(content_hash) FROM documents ORDER BY id"), hashes);
  EXPECT_EQ(count("SELECT count(*) FROM links"), 2);
  EXPECT_EQ(column_texts(db, "SELECT name FROM documents WHERE rel_path='b/two.md'"),
            std::vector<std::string>{"two.md"});
  // Both full-text tables carry the new name and the old body.
  EXPECT_EQ(count("SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'name:one AND first'"), 1);
  EXPECT_EQ(count(trigram_count("two.md")), 1);
  EXPECT_EQ(count(trigram_count("a/two")), 0);
  // A path that matches nothing is a success with a count of zero, not an error.
  EXPECT_EQ(rename_path(db, "nothing", "else").value(), 0u);
}

TEST_F(Store, RenameCollisionRollsBackEverything) {
  upsert("d/a.md", "a");
  upsert("d/b.md", "b");
  upsert("e/b.md", "taken");
  // d/a.md could move to e/a.md, but d/b.md runs into the existing e/b.md, so a move already made
  // must be undone too.
  auto r = rename_path(db, "d", "e");
  ASSERT_FALSE(r);
  EXPECT_TRUE(format_index_error(r.error()).starts_with("sqlite error: "))
      << format_index_error(r.error());
  EXPECT_EQ(paths(), (std::vector<std::string>{"d/a.md", "d/b.md", "e/b.md"}));
  // SQLite does not nest BEGIN, so a transaction left open here would make the next one on this
  // connection fail.
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(Store, RenameWithoutFtsRowGivesEmptyBody) {
  upsert("a.md", "words here");
  ASSERT_TRUE(db.exec("DELETE FROM docs_fts"));
  // The rename is given no body, so with the full-text row gone it writes an empty one and still
  // succeeds.
  EXPECT_EQ(rename_path(db, "a.md", "b.md").value(), 1u);
  EXPECT_EQ(column_texts(db, "SELECT body FROM docs_fts"), std::vector<std::string>{""});
}

TEST_F(Store, DeleteRemovesEveryRowOfTheDocument) {
  upsert("a.md", "text [[Target]] and [[target]]\n[[target]]");
  // [[Target]] and [[target]] on the first line count as one link because case is ignored; the
  // second line adds another.
  EXPECT_EQ(count("SELECT count(*) FROM links"), 2);  // one per line
  EXPECT_TRUE(remove_document(db, "a.md").value());
  EXPECT_FALSE(remove_document(db, "a.md").value());
  for (const char* table : {"documents", "docs_fts", "links"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  EXPECT_EQ(count(trigram_count("text")), 0);
}

TEST_F(Store, ListingAndCount) {
  upsert("a.md", "x", 5);
  DocumentUpsert no_time{std::nullopt, "b.md", "b.md", "y", 1};
  ASSERT_TRUE(upsert_document(db, no_time));
  auto listed = list_indexed_documents(db).value();
  EXPECT_EQ(listed.at("a.md").mtime_ms, 5);
  // This tests whether a time is present at all: a missing time stored as 0 would still be a value
  // and fail here.
  EXPECT_FALSE(listed.at("b.md").mtime_ms);
  EXPECT_EQ(count_documents(db).value(), 2u);
}

}  // namespace
}  // namespace lirn::workspace_index::test
