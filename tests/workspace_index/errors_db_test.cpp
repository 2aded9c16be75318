// Error texts, the capability probe and the index file's reuse rules.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixture.h"
#include "workspace_index/errors.h"
#include "workspace_index/index_db.h"

namespace lirn::workspace_index::test {
namespace {

TEST(IndexErrors, DisplayTexts) {
  // A store error is mapped to the index's kinds: its sqlite and io variants print with the same
  // prefixes as the direct ones, a missing capability with one of its own.
  struct Case {
    IndexError error;
    std::string text;
  } cases[] = {
      {IndexError::stale_generation(), "workspace is not the active index generation"},
      {IndexError::invalid_path("NUL byte"), "invalid path: NUL byte"},
      {IndexError::sqlite({1, "no such table: x"}), "sqlite error: no such table: x"},
      {IndexError::io("Permission denied (os error 13)"),
       "io error: Permission denied (os error 13)"},
      {IndexError::from_store(StoreError::missing_capability("fts5 match returned no row")),
       "bundled SQLite missing capability: fts5 match returned no row"},
      {IndexError::from_store(StoreError::sqlite({1, "boom"})), "sqlite error: boom"},
      {IndexError::from_store(StoreError::io({"gone"})), "io error: gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_index_error(c.error), c.text);
  EXPECT_EQ(describe_errno(2), "No such file or directory (os error 2)");
}

TEST(CapabilityProbe, PassesOnBundledSqliteAndNamesTheFailingStep) {
  EXPECT_TRUE(probe_sqlite_capabilities());
  // The default batches fill the steps that should pass, so each case breaks one step and the
  // prefix must name that one.
  const auto& ok = default_probe_batches();
  struct Case {
    ProbeBatches batches;
    std::string prefix;
  } cases[] = {
      {{"CREATE VIRTUAL TABLE cap_word USING nosuchmodule(body);", ok.trigram, ok.match},
       "fts5/unicode61: "},
      {{ok.word, "CREATE VIRTUAL TABLE cap_tri USING fts5(body, tokenize='nosuch');", ok.match},
       "fts5/trigram contentless-delete: "},
      {{ok.word, ok.trigram, "SELECT count(*) FROM nosuch"}, "fts5 match: "},
  };
  for (const auto& c : cases) {
    auto r = probe_sqlite_capabilities(c.batches);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::MissingCapability);
    // Only the prefix is compared, as SQLite's own message follows it.
    EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << r.error().message;
  }
  // This query runs without error and yields a row holding 0; the probe counts that as no match.
  auto none = probe_sqlite_capabilities({ok.word, ok.trigram, "SELECT 0"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "fts5 match returned no row");
}

TEST(IndexDbPath, Sha256OfRootAndCaseMatters) {
  auto a = index_db_path("/c", "/w/Notes");
  auto b = index_db_path("/c", "/w/notes");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), fs::path("/c/workspace-index"));
  // 64 hex digits of the SHA-256 plus the three characters of .db.
  EXPECT_EQ(a.filename().string().size(), 64u + 3u);
  EXPECT_EQ(a.extension(), ".db");
}

class IndexSchema : public ::testing::Test {
 protected:
  IndexFixture fx;
  // Built from fx.cache, so fx has to be declared first: members are initialized in declaration
  // order.
  fs::path file = fx.cache / "workspace-index" / "x.db";
  // Makes only the folder; each test starts without an index file.
  void SetUp() override { fs::create_directories(file.parent_path()); }

  // Creates a valid file with one document and build_complete "true".
  void make_valid() {
    // The writer closes when `opened` goes out of scope, so callers can then change or reopen the
    // file on their own connection.
    auto opened = open_index_schema(file, "/root").value();
    ASSERT_FALSE(opened.build_complete);
    ASSERT_TRUE(opened.writer.exec(
        "INSERT INTO documents(rel_path,name,size,content_hash) VALUES('a.md','a.md',1,x'00')"));
    ASSERT_TRUE(meta_set(opened.writer, "build_complete", "true"));
  }
};

TEST_F(IndexSchema, ValidFileIsReusedWithItsFlag) {
  make_valid();
  auto again = open_index_schema(file, "/root").value();
  EXPECT_TRUE(again.build_complete);
  EXPECT_EQ(scalar(again.writer, "SELECT count(*) FROM documents"), 1);
}

TEST_F(IndexSchema, UntrustedFilesAreRecreated) {
  // Each entry spoils one property of a valid file. The changed root differs only in the case of
  // one letter, so the roots are compared exactly.
  const std::vector<std::pair<std::string, std::string>> damage = {
      {"user_version 0", "PRAGMA user_version = 0"},
      {"user_version 2 (the format before)", "PRAGMA user_version = 2"},
      {"user_version 4", "PRAGMA user_version = 4"},
      {"root missing", "DELETE FROM meta WHERE key='canonical_root'"},
      {"root differs", "UPDATE meta SET value='/rooT' WHERE key='canonical_root'"},
      {"no content_hash", "ALTER TABLE documents DROP COLUMN content_hash"},
      {"no trigram table", "DROP TABLE docs_trigram"},
      {"no fold table", "DROP TABLE word_fold_differs"},
  };
  for (const auto& [label, sql] : damage) {
    SCOPED_TRACE(label);
    // Starting from no file keeps one case's damage out of the next; make_valid() also asserts
    // that it got a fresh, unfinished index.
    fs::remove(file);
    make_valid();
    {
      auto raw = raw_connection(file);
      ASSERT_TRUE(raw.exec(sql.c_str()));
    }
    auto opened = open_index_schema(file, "/root").value();
    EXPECT_FALSE(opened.build_complete);
    // Zero documents shows that the row from make_valid() is gone and the index was made anew, not
    // patched in place.
    EXPECT_EQ(scalar(opened.writer, "SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(meta_get(opened.writer, "canonical_root"), "/root");
    EXPECT_EQ(meta_get(opened.writer, "build_complete"), "false");
  }
  // Garbage instead of a database.
  fs::remove(file);
  lirn::test::write_file(file, std::string(4096, 'x'));
  EXPECT_FALSE(open_index_schema(file, "/root").value().build_complete);
}

TEST_F(IndexSchema, BuildCompleteIsExactlyTrue) {
  make_valid();
  // Near misses in case, spacing or form each count as not complete.
  for (const char* value : {"TRUE", "true ", "1"}) {
    {
      auto raw = raw_connection(file);
      ASSERT_TRUE(meta_set(raw, "build_complete", value));
    }
    EXPECT_FALSE(open_index_schema(file, "/root").value().build_complete) << value;
  }
}

TEST_F(IndexSchema, OrphanCompanionsAreRemovedBeforeCreation) {
  lirn::test::write_file(file.string() + "-wal", "stale wal");
  lirn::test::write_file(file.string() + "-shm", "stale shm");
  auto opened = open_index_schema(file, "/root").value();
  // The two rows are canonical_root and build_complete.
  EXPECT_EQ(scalar(opened.writer, "SELECT count(*) FROM meta"), 2);
  // The new database may have a -wal of its own, so the content is checked, not its absence.
  EXPECT_NE(lirn::test::read_file(file.string() + "-wal"), "stale wal");
}

// A build cut short by a crash leaves its scratch files beside the index.
TEST_F(IndexSchema, ScratchFilesOfABuildCutShortGoWithTheIndexFiles) {
  const std::vector<std::string> scratch{"-trigram", "-part0", "-part3", "-part7"};
  for (const auto& suffix : scratch) lirn::test::write_file(file.string() + suffix, "left over");
  // The index file itself was never created here, and its absence is no error.
  ASSERT_TRUE(remove_index_files(file).has_value());
  for (const auto& suffix : scratch)
    EXPECT_FALSE(std::filesystem::exists(file.string() + suffix)) << suffix;
}

TEST_F(IndexSchema, ReaderIsQueryOnlyAndNeverCreates) {
  auto missing = open_reader(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IndexError::Kind::Sqlite);
  // A failed open must not leave an empty file behind, which a plain create-on-open would do.
  EXPECT_FALSE(fs::exists(file));

  make_valid();
  auto reader = open_reader(file).value();
  // The reader has its own temp vocabulary table for docs_fts. It is empty because make_valid()
  // inserts into documents only and puts no words in the full-text table.
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM temp.docs_fts_vocab"), 0);
  EXPECT_FALSE(reader.exec("DELETE FROM documents"));
}

}  // namespace
}  // namespace lirn::workspace_index::test
