// The bulk fill of a fresh index against inserting the same documents one by
// one through the store, on real files and real index files.
#include "workspace_index/bulk_build.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixture.h"
#include "workspace_index/search.h"
#include "workspace_index/serialize.h"
#include "workspace_index/store.h"

namespace lirn::workspace_index::test {
namespace {

// A workspace whose trigram postings overflow FTS5's pending buffer several
// times, so the table is built of several segments and merges.
void write_workspace(const IndexFixture& fx) {
  const char* words[] = {"alpha", "Beta",  "gamma",   "délta", "ΕΨΙΛΟΝ", "straße",
                         "zeta",  "eta42", "theta",   "iota",  "kappa",  "lambda",
                         "mu",    "nu_xi", "omicron", "pi",    "rho",    "sigma"};
  for (int i = 0; i < 320; ++i) {
    std::string body = "# Note " + std::to_string(i) + "\n\n";
    for (int j = 0; j < 400; ++j) {
      body += words[(i * 7 + j * 13 + j / 5) % std::size(words)];
      body += (j % 11 == 0) ? "\n" : " ";
    }
    body += "\nSee [[n" + std::to_string((i + 1) % 320) + "]] and [[Folder/Other|alias]].\n";
    fx.write("f" + std::to_string(i % 5) + "/n" + std::to_string(i) + ".md", body);
  }
  fx.write("empty.md", "");
  fx.write("latin1.md", "caf\xe9 cr\xe8me");
  fx.write("big.md", std::string(kMaxIndexedBodyBytes + 1, 'q'));
  fx.write("data.csv", "a,b\nunique,row\n");
}

// The same walked documents, upserted one at a time in walk order inside
// one transaction: the path every other change of the index takes.
void build_by_upserts(const fs::path& file, const IndexFixture& fx) {
  auto opened = open_index_schema(file, fs::canonical(fx.root).string()).value();
  std::vector<WalkedDocument> walked;
  walk_index_documents(fs::canonical(fx.root), fx.ws, "", 0, walked);
  ASSERT_TRUE(in_transaction<bool>(opened.writer, [&]() -> IndexResult<bool> {
    for (const auto& doc : walked) {
      auto upsert = read_walked_document(doc);
      if (!upsert) continue;
      auto r = upsert_document_rows(opened.writer, *upsert);
      if (!r) return r;
    }
    return true;
  }));
}

// Every row of the tables a search reads, term positions included.
std::vector<std::string> index_contents(const fs::path& file) {
  auto conn = raw_connection(file);
  EXPECT_TRUE(conn.exec(
      "CREATE VIRTUAL TABLE temp.fts_instances USING fts5vocab(main, docs_fts, instance);"
      "CREATE VIRTUAL TABLE temp.tri_instances USING fts5vocab(main, docs_trigram, instance);"));
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT 'doc', id, rel_path, name, mtime_ms, size, hex(content_hash) FROM documents "
        "ORDER BY id",
        "SELECT 'link', source_id, target_key, line_no, line_text FROM links "
        "ORDER BY source_id, target_key, line_no",
        "SELECT 'fts', rowid, name, body FROM docs_fts ORDER BY rowid",
        "SELECT 'fts-term', term, doc, col, offset FROM fts_instances",
        "SELECT 'tri-term', term, doc, col, offset FROM tri_instances",
        "SELECT 'tri-size', id, sz FROM docs_trigram_docsize ORDER BY id"}) {
    auto stmt = conn.prepare(sql).value();
    while (stmt.step().value()) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt.handle()); ++c)
        row += stmt.column_text(c) + "|";
      rows.push_back(std::move(row));
    }
  }
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    const std::string t = table;
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()))
        << table;
  }
  return rows;
}

std::string search_results(const fs::path& file, const std::string& root,
                           const std::string& query) {
  auto reader = open_reader(file).value();
  SearchOptions every;
  every.every_stage = true;
  auto hits = search_index(reader, root, query, 50, every);
  EXPECT_TRUE(hits) << query;
  return hits ? serialize_search_hits(*hits) : "";
}

TEST(BulkFill, GivesTheSameIndexAsUpsertingOneByOne) {
  IndexFixture fx;
  write_workspace(fx);
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  auto built = m.reconcile_workspace_index(fx.ws);
  ASSERT_TRUE(built) << format_index_error(built.error());
  EXPECT_EQ(built->documentCount, 324u);
  m.close_workspace_index();
  const fs::path bulk_file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  EXPECT_FALSE(fs::exists(trigram_side_path(bulk_file)));

  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  const auto got = index_contents(bulk_file);
  EXPECT_GT(got.size(), 100'000u);
  EXPECT_EQ(got, index_contents(reference));
  for (const char* query : {"alpha", "straße sigma", "eps", "lamdba", "crème", "et", "big",
                            "unique", "n17", "ΕΨΙ", "note 3"}) {
    EXPECT_EQ(search_results(bulk_file, fx.ws, query), search_results(reference, fx.ws, query))
        << query;
  }
}

TEST(BulkFill, LaterChangesKeepTheFilledTablesSound) {
  IndexFixture fx;
  write_workspace(fx);
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  // Through the same manager, so through the writer that ran the build.
  fx.write("f1/n1.md", "rewritten zzyzx");
  fs::rename(fx.root / "f2", fx.root / "moved");
  fs::remove_all(fx.root / "f3");
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("f1/n1.md"), std::nullopt));
  ASSERT_TRUE(m.rename_indexed_path(fx.ws, fx.path("f2"), fx.path("moved")));
  ASSERT_TRUE(m.remove_indexed_path(fx.ws, fx.path("f3")));
  fs::remove(fx.root / "f4/n4.md");
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  auto hits = m.search_workspace_index(fx.ws, "zzyzx", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  m.close_workspace_index();

  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  auto conn = raw_connection(file);
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    const std::string t = table;
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()))
        << table;
  }
  // f3 and n4 are gone, f2's notes moved: their trigram rows went with them.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 324 - 64 - 1);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents WHERE rel_path LIKE 'moved/%'"), 64);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'note'"),
            320 - 64 - 1 - 1);  // the generated notes left, less the rewritten one
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'zzyzx'"), 1);
}

TEST(BulkFill, AFailureHalfwayLeavesAnEmptyIndexAndNoScratchFile) {
  IndexFixture fx;
  write_workspace(fx);
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  {
    auto conn = raw_connection(file);
    ASSERT_TRUE(conn.exec(
        "CREATE TRIGGER fail_late BEFORE INSERT ON documents WHEN NEW.rel_path = 'f4/n199.md' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
  }
  auto r = m.reconcile_workspace_index(fx.ws);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_index_error(r.error()), "sqlite error: injected failure");
  EXPECT_FALSE(fs::exists(trigram_side_path(file)));
  {
    auto conn = raw_connection(file);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram_docsize"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_fts"), 0);
    ASSERT_TRUE(conn.exec("DROP TRIGGER fail_late"));
  }
  // The next build starts from the empty index again.
  auto again = m.reconcile_workspace_index(fx.ws);
  ASSERT_TRUE(again) << format_index_error(again.error());
  EXPECT_EQ(again->documentCount, 324u);
  EXPECT_FALSE(m.search_workspace_index(fx.ws, "ΕΨΙ", 10).value().empty());
}

}  // namespace
}  // namespace lirn::workspace_index::test
