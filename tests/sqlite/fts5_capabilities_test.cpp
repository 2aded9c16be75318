// The bundled SQLite must carry what the workspace index relies on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// An in-memory database for one test: it starts empty and its tables vanish when it closes.
struct Db {
  sqlite3* db = nullptr;
  Db() { EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  ~Db() { sqlite3_close(db); }
  // A failed assertion returns from exec only, so the test is marked as failed but goes on with
  // its next statement.
  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // Copied first, because the assertion still needs the text after sqlite3_free has released it.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << msg;
  }
  // Gives the first column as text, so a rowid of 1 compares as "1" and NULL as an empty string.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // After a failed prepare st is null, so the loop is skipped and the list stays empty.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    return out;
  }
};

// SQLite encodes its version as major * 1000000 + minor * 1000 + patch, so 3052000 means 3.52.0.
TEST(BundledSqlite, IsTheNewerRelease) { EXPECT_GE(sqlite3_libversion_number(), 3052000); }

TEST(BundledSqlite, Unicode61TokenizerFindsWordsAcrossCaseAndDiacritics) {
  Db d;
  d.exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize='unicode61 remove_diacritics 2')");
  d.exec("INSERT INTO t(rowid, body) VALUES (1, 'Café au lait'), (2, 'plain tea')");
  EXPECT_EQ(d.column("SELECT rowid FROM t WHERE t MATCH 'cafe'"), std::vector<std::string>{"1"});
  EXPECT_EQ(d.column("SELECT rowid FROM t WHERE t MATCH 'LAIT'"), std::vector<std::string>{"1"});
}

TEST(BundledSqlite, TrigramTokenizerMatchesSubstrings) {
  Db d;
  d.exec("CREATE VIRTUAL TABLE g USING fts5(body, tokenize='trigram')");
  d.exec("INSERT INTO g(rowid, body) VALUES (1, 'workspace index'), (2, 'other')");
  // The query splits into the trigrams "ksp" and "spa", which follow each other inside
  // "workspace".
  EXPECT_EQ(d.column("SELECT rowid FROM g WHERE g MATCH 'kspa'"), std::vector<std::string>{"1"});
  EXPECT_EQ(d.column("SELECT rowid FROM g WHERE body LIKE '%ace ind%'"),
            std::vector<std::string>{"1"});
}

TEST(BundledSqlite, ContentlessDeleteRemovesRows) {
  Db d;
  // A contentless table keeps no copy of the text, so it accepts DELETE only with
  // contentless_delete=1.
  d.exec("CREATE VIRTUAL TABLE c USING fts5(body, content='', contentless_delete=1)");
  d.exec("INSERT INTO c(rowid, body) VALUES (1, 'alpha beta'), (2, 'alpha gamma')");
  d.exec("DELETE FROM c WHERE rowid = 1");
  EXPECT_EQ(d.column("SELECT rowid FROM c WHERE c MATCH 'alpha'"), std::vector<std::string>{"2"});
}

TEST(BundledSqlite, Fts5VocabListsTerms) {
  Db d;
  d.exec("CREATE VIRTUAL TABLE v USING fts5(body)");
  d.exec("INSERT INTO v(body) VALUES ('zebra apple'), ('apple')");
  d.exec("CREATE VIRTUAL TABLE v_row USING fts5vocab(v, 'row')");
  // The 'row' form has one row per term, and doc counts the documents holding it: apple is in
  // both, zebra in one.
  EXPECT_EQ(d.column("SELECT term || ':' || doc FROM v_row ORDER BY term"),
            (std::vector<std::string>{"apple:2", "zebra:1"}));
}

}  // namespace
